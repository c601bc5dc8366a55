#pragma once
// The chart of a job as a PDF file: one A4 page per chart picture, the picture stretched over the
// page inside a 0.5 cm margin. PDF 1.3 without encryption, written on PoDoFo. The bytes go through
// the atomic file writer: every write is checked, and the file takes the destination's name only
// when it is complete, so a failed export (a full disk included) never leaves a partial file nor
// spoils an earlier one.
#include <memory>
#include <string>
#include <vector>

#include "platform/FileIo.h"

namespace reports {

// Page sizes in points.
inline constexpr double kA4Width = 595;
inline constexpr double kA4Height = 842;
inline constexpr double kPdfMargin = 14.17325;  // 0.5 cm

// The area a picture covers on a page: whole points inside the margins.
struct PdfPictureArea {
    double x = kPdfMargin, y = kPdfMargin;
    double width = 0, height = 0;
};
PdfPictureArea PictureArea(bool landscape);

class GraphPdf {
public:
    // io: the system calls of the writer (tests fail them as a full disk does).
    explicit GraphPdf(platform::FileIo& io = platform::SystemFileIo());
    ~GraphPdf();
    GraphPdf(const GraphPdf&) = delete;
    GraphPdf& operator=(const GraphPdf&) = delete;

    // Starts the document; false with "Could not create output file <path>." when it cannot be.
    bool Create(const std::string& path);
    // One page per picture (PNG or JPEG bytes), in order. Returns the pages added; 0 when the
    // library failed on any of them (pages added before stay in the document).
    int AddPages(const std::vector<std::string>& pictures, bool landscape);
    // Sets the document information, completes the file and puts it in place. False with the
    // reason when any byte could not be written (the destination is then as it was).
    bool Close();
    // Drops the document: nothing is left at the destination.
    void Discard();

    int PageCount() const { return pages_; }
    const std::string& ErrorText() const { return error_; }

private:
    struct Impl;
    platform::FileIo& io_;
    std::unique_ptr<Impl> impl_;
    std::string path_;
    int pages_ = 0;
    std::string error_;
};

}  // namespace reports
