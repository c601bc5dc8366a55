#pragma once
// The chart of a job as a PDF file: one A4 page per chart picture, the picture stretched over the
// page inside a 0.5 cm margin. PDF 1.3 without encryption, written on PoDoFo. The file is written
// beside its destination and put in place by Close, so a failed export never leaves a partial or
// half-replaced file.
#include <memory>
#include <string>
#include <vector>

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
    GraphPdf();
    ~GraphPdf();
    GraphPdf(const GraphPdf&) = delete;
    GraphPdf& operator=(const GraphPdf&) = delete;

    // Starts the document; false with "Could not create output file <path>." when it cannot be.
    bool Create(const std::string& path);
    // One page per picture (PNG or JPEG bytes), in order. Returns the pages added; 0 when the
    // library failed on any of them (pages added before stay in the document).
    int AddPages(const std::vector<std::string>& pictures, bool landscape);
    // Sets the document information, completes the file and puts it in place.
    bool Close();
    // Drops the document: nothing is left at the destination.
    void Discard();

    int PageCount() const { return pages_; }
    const std::string& ErrorText() const { return error_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string path_;
    std::string temp_;
    int pages_ = 0;
    std::string error_;
};

}  // namespace reports
