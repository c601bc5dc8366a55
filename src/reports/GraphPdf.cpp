#include "reports/GraphPdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <podofo/podofo.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "reports/PngStream.h"

namespace reports {

namespace {

bool IsJpeg(const std::string& bytes) {
    return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xff &&
           static_cast<unsigned char>(bytes[1]) == 0xd8;
}

// A plain PNG's compressed rows go into the PDF as they are: PDF's Flate filter with the PNG
// predictors reads them directly, which saves decoding and compressing every page again.
bool LoadPassThrough(PoDoFo::PdfImage& image, const std::string& picture) {
    const std::optional<PngStream> png = ParsePngStream(picture);
    if (!png) return false;
    image.SetImageColorSpace(png->colors == 3 ? PoDoFo::ePdfColorSpace_DeviceRGB
                                              : PoDoFo::ePdfColorSpace_DeviceGray);
    PoDoFo::PdfDictionary parms;
    parms.AddKey(PoDoFo::PdfName("Predictor"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(15)));
    parms.AddKey(PoDoFo::PdfName("Colors"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(png->colors)));
    parms.AddKey(PoDoFo::PdfName("BitsPerComponent"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(8)));
    parms.AddKey(PoDoFo::PdfName("Columns"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(png->width)));
    PoDoFo::PdfDictionary& dict = image.GetObject()->GetDictionary();
    dict.AddKey(PoDoFo::PdfName::KeyFilter, PoDoFo::PdfName("FlateDecode"));
    dict.AddKey(PoDoFo::PdfName("DecodeParms"), parms);
    PoDoFo::PdfMemoryInputStream stream(png->data.data(), static_cast<PoDoFo::pdf_long>(png->data.size()));
    image.SetImageDataRaw(png->width, png->height, 8, &stream);
    return true;
}

}  // namespace

struct GraphPdf::Impl {
    std::unique_ptr<PoDoFo::PdfStreamedDocument> doc;
};

PdfPictureArea PictureArea(bool landscape) {
    const double pageWidth = landscape ? kA4Height : kA4Width;
    const double pageHeight = landscape ? kA4Width : kA4Height;
    PdfPictureArea a;
    a.width = std::floor(pageWidth - 2 * kPdfMargin);
    a.height = std::floor(pageHeight - 2 * kPdfMargin);
    return a;
}

GraphPdf::GraphPdf() : impl_(std::make_unique<Impl>()) {}

GraphPdf::~GraphPdf() {
    Discard();
}

bool GraphPdf::Create(const std::string& path) {
    Discard();
    path_ = path;
    // A name beside the destination, taken now so that no other program gets it.
    std::string pattern = path + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error_ = "Could not create output file " + path + ".";
        return false;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    temp_ = pattern;
    try {
        impl_->doc = std::make_unique<PoDoFo::PdfStreamedDocument>(temp_.c_str(), PoDoFo::ePdfVersion_1_3);
    } catch (const PoDoFo::PdfError&) {
        error_ = "Could not create output file " + path + ".";
        Discard();
        return false;
    }
    return true;
}

int GraphPdf::AddPages(const std::vector<std::string>& pictures, bool landscape) {
    if (!impl_->doc) return 0;
    const PdfPictureArea area = PictureArea(landscape);
    int added = 0;
    try {
        for (const std::string& picture : pictures) {
            PoDoFo::PdfPage* page = impl_->doc->CreatePage(
                PoDoFo::PdfRect(0, 0, landscape ? kA4Height : kA4Width, landscape ? kA4Width : kA4Height));
            if (!page) break;
            PoDoFo::PdfImage image(impl_->doc.get());
            const auto* data = reinterpret_cast<const unsigned char*>(picture.data());
            if (IsJpeg(picture))
                image.LoadFromJpegData(data, static_cast<PoDoFo::pdf_long>(picture.size()));
            else if (!LoadPassThrough(image, picture))
                image.LoadFromPngData(data, static_cast<PoDoFo::pdf_long>(picture.size()));
            PoDoFo::PdfPainter painter;
            painter.SetPage(page);
            // Stretched over the area, each direction on its own.
            painter.DrawImage(area.x, area.y, &image, area.width / image.GetWidth(),
                              area.height / image.GetHeight());
            painter.FinishPage();
            ++added;
            ++pages_;
        }
    } catch (const PoDoFo::PdfError& e) {
        error_ = std::string("The PDF library failed: ") + PoDoFo::PdfError::ErrorMessage(e.GetError());
        return 0;
    }
    return added;
}

bool GraphPdf::Close() {
    if (!impl_->doc) return false;
    try {
        PoDoFo::PdfInfo* info = impl_->doc->GetInfo();
        info->SetCreator(PoDoFo::PdfString("Stravik"));
        info->SetAuthor(PoDoFo::PdfString("Stravik"));
        info->SetTitle(PoDoFo::PdfString("Graph Output"));
        impl_->doc->Close();
    } catch (const PoDoFo::PdfError& e) {
        error_ = std::string("The PDF library failed: ") + PoDoFo::PdfError::ErrorMessage(e.GetError());
        Discard();
        return false;
    }
    impl_->doc.reset();
    // The streamed document wrote through its own file; make it durable before it takes the name.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        error_ = "Could not write output file " + path_ + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    temp_.clear();
    return true;
}

void GraphPdf::Discard() {
    try {
        impl_->doc.reset();
    } catch (...) {
    }
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace reports
