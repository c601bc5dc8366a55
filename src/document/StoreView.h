#pragma once
// A view without a window: it keeps every record the document delivers in the record store and the
// latest header and comments, as the main view would before drawing. Used where no window runs
// (the command line's headless recording, the benchmark and the tests); a listener may watch.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "document/DocumentInterfaces.h"
#include "jobdata/VirtMemory.h"

class CStoreView : public IDocumentView {
public:
    struct Listener {
        std::function<void(const JobHeader&)> header;
        std::function<void(const Data&, std::size_t stored)> record;
        std::function<void(const std::string&, int track)> comment;
        std::function<void(const std::string&, const std::string&)> filesStarted;
        std::function<void(int)> update;
    };

    CStoreView() = default;
    explicit CStoreView(Listener listener) : listener_(std::move(listener)) {}

    void OnHeader(const JobHeader& header) override;
    void OnNewRecord(const Data& record) override;
    void OnComment(const std::string& text, int track) override;
    void OnUpdate(int hint) override;
    void OnJobFilesStarted(const std::string& jobFile, const std::string& dataFile) override;

    // Readers may call these while the document's dispatch thread appends.
    const CVirtMemory<Data>& Records() const { return records_; }
    std::vector<JobHeader> Headers() const;
    std::vector<std::string> Comments() const;
    // Clears the store; not while a driver delivers.
    void Clear();

private:
    Listener listener_;
    CVirtMemory<Data> records_;
    mutable std::mutex m_;
    std::vector<JobHeader> headers_;
    std::vector<std::string> comments_;
};
