/*
 * GraphPdf writes through a chain held in Impl: the PoDoFo streamed document writes to an output
 * device, the device writes to a std::ostream, and the ostream writes to WriterBuffer, which
 * writes into the AtomicFileWriter's temporary file. Create must come first. AddPages draws each
 * picture on a new A4 page. Close sets the info, finishes the document, flushes the buffer and
 * commits the writer. Discard tears the chain down and abandons the temporary file. After Close or
 * Discard, impl_ is null, so AddPages returns 0 and Close returns false until the next Create.
 * Every failure leaves its text in error_.
 */
#include "reports/GraphPdf.h"

#include <podofo/podofo.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <streambuf>

#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "reports/PngStream.h"

namespace reports {

namespace {

// Only the JPEG start marker FF D8 is checked; anything else takes the PNG path.
bool IsJpeg(const std::string& bytes) {
    return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xff &&
           static_cast<unsigned char>(bytes[1]) == 0xd8;
}

// A plain PNG's compressed rows go into the PDF as they are: PDF's Flate filter with the PNG
// predictors reads them directly, which saves decoding and compressing every page again.
bool LoadPassThrough(PoDoFo::PdfImage& image, const std::string& picture) {
    // When ParsePngStream gives nothing, the caller falls back to LoadFromPngData, which decodes
    // the picture itself.
    const std::optional<PngStream> png = ParsePngStream(picture);
    if (!png) return false;
    // Three colour components are treated as RGB; any other count is treated as grey.
    image.SetImageColorSpace(png->colors == 3 ? PoDoFo::ePdfColorSpace_DeviceRGB
                                              : PoDoFo::ePdfColorSpace_DeviceGray);
    PoDoFo::PdfDictionary parms;
    // Predictor 15 tells the Flate filter that each row starts with its own PNG filter byte.
    // Colors, BitsPerComponent and Columns must match the rows so the reader can undo those
    // filters.
    parms.AddKey(PoDoFo::PdfName("Predictor"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(15)));
    parms.AddKey(PoDoFo::PdfName("Colors"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(png->colors)));
    parms.AddKey(PoDoFo::PdfName("BitsPerComponent"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(8)));
    parms.AddKey(PoDoFo::PdfName("Columns"), PoDoFo::PdfVariant(static_cast<PoDoFo::pdf_int64>(png->width)));
    PoDoFo::PdfDictionary& dict = image.GetObject()->GetDictionary();
    dict.AddKey(PoDoFo::PdfName::KeyFilter, PoDoFo::PdfName("FlateDecode"));
    dict.AddKey(PoDoFo::PdfName("DecodeParms"), parms);
    PoDoFo::PdfMemoryInputStream stream(png->data.data(), static_cast<PoDoFo::pdf_long>(png->data.size()));
    // The compressed bytes are stored as they are, under the filter and parameters set above.
    image.SetImageDataRaw(png->width, png->height, 8, &stream);
    return true;
}

// The stream the PDF library writes to: buffered, every write checked, into the atomic writer's
// temporary file through the system-call seam. The library moves back to fill in an object's
// length, so writes go to the current position, not only to the end. The first failure is kept
// (later bytes are dropped), so the document is refused at its end however the library treats a
// failed write.
class WriterBuffer : public std::streambuf {
public:
    // The whole 64 KiB buffer_ is the put area; nothing is written until it fills, a sync happens,
    // or a seek moves.
    WriterBuffer(platform::AtomicFileWriter& writer, platform::FileIo& io) : writer_(writer), io_(io) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    bool Failed() const { return failed_; }
    int ErrorCode() const { return code_; }
    bool Flush() { return sync() == 0; }

protected:
    // This is called when the buffer is full. The pending bytes are written first and c then
    // starts the emptied buffer. Returning eof on a failed write makes the ostream set badbit.
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }
    // The logical position is position_ plus the bytes still pending. Example: position_ 65536
    // with 100 pending gives 65636. Asking for the current position (tellp) therefore needs no
    // write.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::out)) return pos_type(off_type(-1));
        const off_type here = static_cast<off_type>(position_) + (pptr() - pbase());
        // Only seeks from the start or from the current position are served; any other direction,
        // or a negative target, gives -1.
        const off_type target = dir == std::ios_base::beg ? off : dir == std::ios_base::cur ? here + off : -1;
        if (target < 0) return pos_type(off_type(-1));
        // Pending bytes belong at the old position, so they are written before position_ moves to
        // the target.
        if (target != here) {
            if (!Drain()) return pos_type(off_type(-1));
            position_ = static_cast<off_t>(target);
        }
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    // Pending bytes are written at position_ with a positioned write, which lets the library
    // rewrite earlier bytes. Once a write has failed, later bytes are dropped, and code_ keeps the
    // first errno, or EBADF when the writer has no descriptor.
    bool Drain() {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        if (n > 0 && !failed_) {
            if (writer_.Fd() < 0 || !platform::PwriteAll(io_, writer_.Fd(), pbase(), n, position_)) {
                code_ = writer_.Fd() < 0 ? EBADF : errno;
                failed_ = true;
            }
        }
        // position_ advances even for dropped bytes, so later seeks stay in step with the
        // library's idea of the file.
        position_ += static_cast<off_t>(n);
        setp(buffer_, buffer_ + sizeof buffer_);
        return !failed_;
    }

    platform::AtomicFileWriter& writer_;
    platform::FileIo& io_;
    bool failed_ = false;
    int code_ = 0;
    off_t position_ = 0;
    char buffer_[1 << 16];
};

// The PoDoFo error code is turned into its library message, with a fallback when the library has
// no text for it.
std::string LibraryFailure(const PoDoFo::PdfError& e) {
    const char* text = PoDoFo::PdfError::ErrorMessage(e.GetError());
    return std::string("The PDF library failed: ") + (text ? text : "unknown error");
}

}  // namespace

// Members are built in order (writer, buffer, stream) because each refers to the one before it.
// They are destroyed in reverse, so doc goes before the device it writes to, and the device before
// the stream.
struct GraphPdf::Impl {
    explicit Impl(platform::FileIo& io) : writer(io), buffer(writer, io), stream(&buffer) {}
    platform::AtomicFileWriter writer;
    WriterBuffer buffer;
    std::ostream stream;
    std::unique_ptr<PoDoFo::PdfOutputDevice> device;
    std::unique_ptr<PoDoFo::PdfStreamedDocument> doc;
};

// Example: portrait width 595 − 2 × 14.17325 = 566.6535, floored to 566; height 842 gives 813.
// Landscape swaps them: 813 wide, 566 high.
PdfPictureArea PictureArea(bool landscape) {
    const double pageWidth = landscape ? kA4Height : kA4Width;
    const double pageHeight = landscape ? kA4Width : kA4Height;
    PdfPictureArea a;
    a.width = std::floor(pageWidth - 2 * kPdfMargin);
    a.height = std::floor(pageHeight - 2 * kPdfMargin);
    return a;
}

GraphPdf::GraphPdf(platform::FileIo& io) : io_(io) {}

GraphPdf::~GraphPdf() {
    Discard();
}

// Any earlier document is discarded first, and a fresh Impl means the buffer's position and
// failure flag start at zero.
bool GraphPdf::Create(const std::string& path) {
    Discard();
    path_ = path;
    pages_ = 0;
    impl_ = std::make_unique<Impl>(io_);
    platform::ErrorRecord error;
    if (!impl_->writer.Open(path, error)) {
        error_ = "Could not create output file " + path + ".";
        impl_.reset();
        return false;
    }
    try {
        impl_->device = std::make_unique<PoDoFo::PdfOutputDevice>(&impl_->stream);
        impl_->doc =
            std::make_unique<PoDoFo::PdfStreamedDocument>(impl_->device.get(), PoDoFo::ePdfVersion_1_3);
    } catch (const PoDoFo::PdfError&) {
        error_ = "Could not create output file " + path + ".";
        Discard();
        return false;
    }
    return true;
}

int GraphPdf::AddPages(const std::vector<std::string>& pictures, bool landscape) {
    if (!impl_ || !impl_->doc) return 0;
    const PdfPictureArea area = PictureArea(landscape);
    int added = 0;
    try {
        for (const std::string& picture : pictures) {
            // Landscape pages swap the A4 sides in the media box.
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
        error_ = LibraryFailure(e);
        return 0;
    }
    // Write failures do not throw; they only show up in the buffer's flag, so they are checked
    // after the pages and make the call return 0 even when pages were drawn.
    if (impl_->buffer.Failed()) {
        error_ = "Could not write output file " + path_ + ": " +
                 platform::SystemErrorText(impl_->buffer.ErrorCode());
        return 0;
    }
    return added;
}

bool GraphPdf::Close() {
    if (!impl_ || !impl_->doc) return false;
    try {
        PoDoFo::PdfInfo* info = impl_->doc->GetInfo();
        info->SetCreator(PoDoFo::PdfString("Stravik"));
        info->SetAuthor(PoDoFo::PdfString("Stravik"));
        info->SetTitle(PoDoFo::PdfString("Graph Output"));
        // Closing the document writes its remaining objects and trailer into the buffer. Resetting
        // doc and device first ensures no more bytes arrive after the flush.
        impl_->doc->Close();
        impl_->doc.reset();
        impl_->device.reset();
    } catch (const PoDoFo::PdfError& e) {
        error_ = LibraryFailure(e);
        Discard();
        return false;
    }
    platform::ErrorRecord error;
    // Flush writes the last partial buffer; Failed also catches a failure from an earlier drain,
    // after which Flush finds nothing left to write.
    if (!impl_->buffer.Flush() || impl_->buffer.Failed()) {
        error_ = "Could not write output file " + path_ + ": " +
                 platform::SystemErrorText(impl_->buffer.ErrorCode());
        Discard();
        return false;
    }
    // Only a successful commit gives the file the destination's name; before that the destination
    // is untouched.
    if (!impl_->writer.Commit(error)) {
        error_ = "Could not write output file " + path_ + ": " + error.message;
        Discard();
        return false;
    }
    // Releasing impl_ here makes the destructor's Discard a no-op for a committed file.
    impl_.reset();
    return true;
}

void GraphPdf::Discard() {
    if (!impl_) return;
    // Discard also runs from the destructor, so exceptions from tearing down the library objects
    // are swallowed rather than let out.
    try {
        impl_->doc.reset();
        impl_->device.reset();
    } catch (...) {
    }
    impl_->writer.Abandon();
    impl_.reset();
}

}  // namespace reports
