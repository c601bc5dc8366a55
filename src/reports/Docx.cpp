/*
 * Fills in a Word document in place. Open reads the main part, its relationships, the content
 * types and each header and footer part into pugixml trees, and records one bookmarkStart node per
 * bookmark name. The editing methods change those trees directly: bookmark text and pictures,
 * paragraphs after a bookmark, and rows and columns of the body's tables. Each picture also queues
 * a media buffer and adds a relationship and, for a new extension, a content type. Save writes
 * every tree and media buffer back into the archive Open read.
 */
#include "reports/Docx.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace reports {

namespace {

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kImageRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
// DrawingML lengths are in English Metric Units, 914400 to the inch.
constexpr std::int64_t kEmuPerInch = 914400;

// zip_discard drops the handle without writing, so an early return leaves the file on disk as it
// was.
struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// A zip_open failure is only a code; it is wrapped in a zip_error_t to get libzip's message, then
// finalized to free what strerror built.
std::string ZipOpenError(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// Reads one archive entry whole into out. An absent entry, one with no known size, one over 256
// MiB or a short read fails with a message in error; an empty entry succeeds without calling
// zip_fread.
bool ReadEntry(zip_t* z, const std::string& name, std::string& out, std::string& error) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = "the document has no part " + name;
        return false;
    }
    // 256 << 20 is 268435456 bytes; out is sized from st.size before reading, so this caps the
    // memory one part can take.
    if (st.size > (std::uint64_t{256} << 20)) {
        error = "the part " + name + " is too large";
        return false;
    }
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (!f) {
        error = std::string("cannot read ") + name + ": " + zip_strerror(z);
        return false;
    }
    out.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t n = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    if (n < 0 || static_cast<std::uint64_t>(n) != st.size) {
        error = "cannot read " + name + ": the archive is damaged";
        return false;
    }
    return true;
}

bool ParseXml(pugi::xml_document& doc, const std::string& bytes, const std::string& name,
              std::string& error) {
    // parse_declaration keeps the XML declaration so Save writes it back; parse_ws_pcdata_single
    // keeps a whitespace-only text node that is its element's sole child, so a text element
    // holding one space survives.
    const auto r =
        doc.load_buffer(bytes.data(), bytes.size(),
                        pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single);
    if (!r) {
        error = "the part " + name + " is not valid XML (" + r.description() + ")";
        return false;
    }
    return true;
}

std::string ToText(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// Four bytes at at, big-endian: 00 00 01 00 gives 256, where Le32 gives 65536. Callers check those
// bytes are in range.
std::uint32_t Be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint32_t Le32(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 16) | (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

}  // namespace

// Recognises PNG, GIF, BMP and JPEG by their leading bytes, setting extension and the pixel size
// from each format's header. True only when both sides come out positive, so a known format with a
// zero or unreadable size fails, possibly with extension already set.
bool PictureInfo(std::string_view b, std::string& extension, int& width, int& height) {
    width = height = 0;
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
        extension = "png";
        width = static_cast<int>(Be32(b, 16));
        height = static_cast<int>(Be32(b, 20));
    } else if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        extension = "gif";
        width = std::uint8_t(b[6]) | (std::uint8_t(b[7]) << 8);
        height = std::uint8_t(b[8]) | (std::uint8_t(b[9]) << 8);
    } else if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        extension = "bmp";
        width = static_cast<int>(Le32(b, 18));
        height = static_cast<int>(Le32(b, 22));
        if (height < 0) height = -height;  // a top-down bitmap
    } else if (b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8) {
        extension = "jpeg";
        // Walk the segments to the frame header, which holds the size.
        std::size_t i = 2;
        // Stopping while fewer than ten bytes remain from i keeps the frame-header reads up to i +
        // 8 in range; a walk that runs out leaves the size at zero and the call fails.
        while (i + 9 < b.size()) {
            if (std::uint8_t(b[i]) != 0xFF) return false;
            const std::uint8_t marker = std::uint8_t(b[i + 1]);
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            const std::size_t len = (std::uint8_t(b[i + 2]) << 8) | std::uint8_t(b[i + 3]);
            // Start-of-frame markers run from 0xC0 to 0xCF except 0xC4, 0xC8 and 0xCC; the frame
            // header's length and precision come first, so height sits at i + 5 and width at i +
            // 7.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                height = (std::uint8_t(b[i + 5]) << 8) | std::uint8_t(b[i + 6]);
                width = (std::uint8_t(b[i + 7]) << 8) | std::uint8_t(b[i + 8]);
                break;
            }
            // A segment length counts its own two bytes, so less than two cannot be a segment.
            if (len < 2) return false;
            i += 2 + len;
        }
    } else {
        return false;
    }
    return width > 0 && height > 0;
}

// Horizontal dots per inch from a PNG's pHYs chunk or a JFIF header, or 0 when there is none or
// only an aspect ratio. A PNG at 3780 pixels a metre gives 3780 × 0.0254 = 96.012.
double PictureDpi(std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
        // Chunks until the image data: the physical pixel size, in pixels a metre.
        for (std::size_t at = 8; at + 12 <= b.size();) {
            const std::uint32_t len = Be32(b, at);
            const std::string_view type = b.substr(at + 4, 4);
            // pHYs holds x and y pixels per unit in four bytes each, then a unit byte at at + 16
            // where 1 means metres; the bounds check covers those nine bytes.
            if (type == "pHYs" && len >= 9 && at + 8 + 9 <= b.size()) {
                const std::uint32_t x = Be32(b, at + 8);
                return std::uint8_t(b[at + 16]) == 1 && x > 0 ? x * 0.0254 : 0;
            }
            // pHYs comes before the image data, so the search ends at IDAT; a length past the
            // buffer's size ends it too.
            if (type == "IDAT" || type == "IEND" || len > b.size()) break;
            at += 12 + static_cast<std::size_t>(len);
        }
        return 0;
    }
    if (b.size() >= 18 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8 &&
        std::uint8_t(b[2]) == 0xFF && std::uint8_t(b[3]) == 0xE0 &&
        b.substr(6, 5) == std::string_view("JFIF\0", 5)) {
        // Units 1 mean dots per inch and 2 dots per centimetre, so a density of 38 per centimetre
        // gives 38 × 2.54 = 96.52; units 0 give 0.
        const int units = std::uint8_t(b[13]);
        const int x = (std::uint8_t(b[14]) << 8) | std::uint8_t(b[15]);
        if (x == 0) return 0;
        return units == 1 ? x : units == 2 ? x * 2.54 : 0;
    }
    return 0;
}

// Copies s keeping only UTF-8 that XML may hold. ASCII control characters other than tab, line
// feed and carriage return are dropped; each byte that does not start a well-formed, allowed
// character is replaced by the three-byte sequence below, and the scan resumes at the next byte.
// The overlong pair C0 80 thus gives two replacements: the lead fails the cp < 0x80 test, then the
// lone 80 matches no lead pattern.
std::string XmlSafeText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
            ++i;
            continue;
        }
        int len = 0;
        std::uint32_t cp = 0;
        // The lead byte gives the length and payload bits: 110xxxxx starts two bytes, 1110xxxx
        // three, 11110xxx four; anything else, such as a stray continuation byte, leaves len at 0.
        if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8; U+FFFE and U+FFFF
        // are not allowed in XML.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF))
            ok = false;
        if (ok) {
            out.append(s.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Reads the document at path for editing and keeps path for Save. An unreadable or unparsable
// part, including a header or footer a relationship names, fails with error set and leaves
// whatever was loaded so far in place.
bool DocxDocument::Open(const std::string& path, std::string& error) {
    path_ = path;
    int code = 0;
    ZipPtr z(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!z) {
        error = "'" + path + "' is not a Word document (" + ZipOpenError(code) + ")";
        return false;
    }
    std::string doc, rels, types;
    if (!ReadEntry(z.get(), documentPart_, doc, error) || !ReadEntry(z.get(), relsPart_, rels, error) ||
        !ReadEntry(z.get(), "[Content_Types].xml", types, error))
        return false;
    if (!ParseXml(doc_, doc, documentPart_, error) || !ParseXml(rels_, rels, relsPart_, error) ||
        !ParseXml(types_, types, "[Content_Types].xml", error))
        return false;
    // The prefix the document gives the WordprocessingML namespace ("w" by custom).
    const pugi::xml_node root = doc_.document_element();
    for (const pugi::xml_attribute a : root.attributes()) {
        const std::string_view name = a.name();
        // Only a prefixed declaration matches; a document binding the namespace as its default
        // leaves prefix_ as it was.
        if (std::strcmp(a.value(), kWordNs) == 0 && name.substr(0, 6) == "xmlns:") {
            prefix_ = std::string(name.substr(6)) + ":";
            break;
        }
    }
    // The main part is collected before headers and footers, and a name already seen is kept, so a
    // name used in both refers to the main part's bookmark.
    CollectBookmarks(doc_);
    // The page headers and footers the main part refers to.
    for (const pugi::xml_node rel : rels_.document_element().children("Relationship")) {
        const std::string_view type = rel.attribute("Type").value();
        if (!type.ends_with("/header") && !type.ends_with("/footer")) continue;
        std::string target = rel.attribute("Target").value();
        // Only targets inside the word folder are read: empty ones, ones holding ".." and absolute
        // ones are skipped, so header1.xml becomes word/header1.xml.
        if (target.empty() || target.find("..") != std::string::npos || target[0] == '/') continue;
        auto part = std::make_unique<Part>();
        part->name = "word/" + target;
        std::string bytes;
        if (!ReadEntry(z.get(), part->name, bytes, error) || !ParseXml(part->doc, bytes, part->name, error))
            return false;
        CollectBookmarks(part->doc);
        parts_.push_back(std::move(part));
    }
    return true;
}

// Keeps the first bookmarkStart node per name, skipping nameless ones, and raises nextDrawingId_
// to one past the largest docPr id under any prefix: with ids 1 and 7 present, new pictures start
// at 8.
void DocxDocument::CollectBookmarks(const pugi::xml_document& doc) {
    for (const pugi::xpath_node& x : doc.select_nodes(("//" + N("bookmarkStart")).c_str())) {
        const pugi::xml_node n = x.node();
        const std::string name = n.attribute(N("name").c_str()).value();
        if (!name.empty() && !bookmarks_.count(name)) bookmarks_.emplace(name, n);
    }
    for (const pugi::xpath_node& x : doc.select_nodes("//*[local-name()='docPr']"))
        nextDrawingId_ = std::max(nextDrawingId_, x.node().attribute("id").as_int() + 1);
}

bool DocxDocument::HasBookmark(std::string_view name) const {
    return bookmarks_.find(name) != bookmarks_.end();
}

// Inserts a run after after, or as parent's first child when after is null, holding text made
// XML-safe. Each line becomes a text element keeping its spaces, with a break element between
// lines and a carriage return before a line feed dropped: "a\r\nb" gives a, break, b. Empty text
// still yields one empty text element, and a final line feed ends in a break and an empty line.
pugi::xml_node DocxDocument::NewRun(pugi::xml_node parent, pugi::xml_node after, std::string_view text) {
    pugi::xml_node r =
        after ? parent.insert_child_after(N("r").c_str(), after) : parent.prepend_child(N("r").c_str());
    const std::string safe = XmlSafeText(text);
    std::size_t start = 0;
    bool first = true;
    while (start <= safe.size()) {
        std::size_t end = safe.find('\n', start);
        if (end == std::string::npos) end = safe.size();
        std::string line = safe.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!first) r.append_child(N("br").c_str());
        pugi::xml_node t = r.append_child(N("t").c_str());
        t.append_attribute("xml:space") = "preserve";
        t.text().set(line.c_str());
        first = false;
        start = end + 1;
    }
    return r;
}

bool DocxDocument::SetBookmarkText(std::string_view name, std::string_view text) {
    const auto it = bookmarks_.find(name);
    if (it == bookmarks_.end()) return false;
    pugi::xml_node start = it->second;
    const std::string id = start.attribute(N("id").c_str()).value();
    pugi::xml_node parent = start.parent();
    if (parent.name() != N("p")) {
        // A bookmark between paragraphs: its text goes at the start of the next paragraph.
        pugi::xml_node p = start.next_sibling(N("p").c_str());
        if (!p) p = parent.insert_child_after(N("p").c_str(), start);
        // With no pPr the child lookup gives a null node and NewRun prepends, so the text goes
        // first in the paragraph, after any properties; the paragraph's other runs stay.
        NewRun(p, p.child(N("pPr").c_str()), text);
        return true;
    }
    // Drop the old content up to the bookmark's end (or the paragraph's end).
    for (pugi::xml_node n = start.next_sibling(); n;) {
        const pugi::xml_node next = n.next_sibling();
        if (n.name() == N("bookmarkEnd") && id == n.attribute(N("id").c_str()).value()) break;
        const std::string nn = n.name();
        if (nn == N("r") || nn == N("hyperlink") || nn == N("fldSimple") || nn == N("sdt") ||
            nn == N("ins") || nn == N("smartTag"))
            parent.remove_child(n);
        n = next;
    }
    // The new run lies right after bookmarkStart, inside the bookmark, so a later call clears it
    // again.
    NewRun(parent, start, text);
    return true;
}

// Queues the picture's bytes as a media part and registers it: relationship Id and Target are
// numbered from media_'s size, so the first picture gets 1, and a Default content type "image/"
// plus extension is added the first time an extension appears. Target is relative to the word
// folder, while media_ holds the full archive name.
std::string DocxDocument::AddMedia(const DocxPicture& picture, const std::string& extension) {
    const int number = static_cast<int>(media_.size()) + 1;
    std::string part = "media/helmscope-image" + std::to_string(number) + "." + extension;
    media_.emplace_back("word/" + part, picture.bytes);
    const std::string rid = "rIdHelmscopeImage" + std::to_string(number);
    pugi::xml_node rels = rels_.document_element();
    pugi::xml_node rel = rels.append_child("Relationship");
    rel.append_attribute("Id") = rid.c_str();
    rel.append_attribute("Type") = kImageRel;
    rel.append_attribute("Target") = part.c_str();
    pugi::xml_node types = types_.document_element();
    bool known = false;
    for (const pugi::xml_node d : types.children("Default"))
        if (extension == d.attribute("Extension").value()) known = true;
    if (!known) {
        pugi::xml_node d = types.prepend_child("Default");
        d.append_attribute("Extension") = extension.c_str();
        d.append_attribute("ContentType") = ("image/" + extension).c_str();
    }
    return rid;
}

// Builds the picture's drawing run as a detached node. A floating picture takes its own size at
// its stored dpi, or 96: 1920 pixels at 96 dpi are 18288000 EMU, 20 inches. An inline picture
// keeps picture.cx and cy when both are positive; otherwise it is sized at 96 dpi and scaled to at
// most 6 inches wide, so 1200 × 800 pixels become 5486400 × 3657600 EMU.
pugi::xml_node DocxDocument::PictureRun(const DocxPicture& picture, const std::string& extension, int w,
                                        int h) {
    std::int64_t cx = picture.cx;
    std::int64_t cy = picture.cy;
    if (picture.floating) {
        // 100 %: the picture's own size.
        const double dpi = PictureDpi(picture.bytes) > 0 ? PictureDpi(picture.bytes) : 96.0;
        cx = static_cast<std::int64_t>(w * kEmuPerInch / dpi);
        cy = static_cast<std::int64_t>(h * kEmuPerInch / dpi);
    } else if (cx <= 0 || cy <= 0) {
        // 96 pixels a inch, at most 6 inches wide.
        cx = std::int64_t(w) * kEmuPerInch / 96;
        cy = std::int64_t(h) * kEmuPerInch / 96;
        if (cx > 6 * kEmuPerInch) {
            cy = cy * 6 * kEmuPerInch / cx;
            cx = 6 * kEmuPerInch;
        }
    }
    const std::string rid = AddMedia(picture, extension);
    const int id = nextDrawingId_++;
    const std::string w_ = prefix_;
    // Folded into 0 to 359 whatever the sign: -90 gives 270, 450 gives 90.
    const int rotation = ((picture.rotation % 360) + 360) % 360;
    std::ostringstream graphic;
    graphic << "<wp:docPr id=\"" << id << "\" name=\"Picture " << id << "\"/>"
            << (picture.floating ? "<wp:cNvGraphicFramePr/>" : "")
            << "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            << "<pic:nvPicPr><pic:cNvPr id=\"" << id << "\" name=\"image" << id << "." << extension
            << "\"/><pic:cNvPicPr/></pic:nvPicPr>"
            << "<pic:blipFill><a:blip "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
               "r:embed=\""
            << rid << "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
            << "<pic:spPr><a:xfrm";
    // DrawingML turns a shape in 60,000ths of a degree, clockwise.
    if (rotation != 0) graphic << " rot=\"" << rotation * 60000 << "\"";
    graphic << "><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" << cx << "\" cy=\"" << cy
            << "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
            << "</pic:pic></a:graphicData></a:graphic>";
    std::ostringstream x;
    // The run and drawing elements use the document's own prefix; the drawing namespaces are
    // declared on the elements that use them.
    x << "<" << w_ << "r><" << w_ << "drawing>";
    constexpr const char* kWp =
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"";
    if (picture.floating) {
        // The frame is placed unturned and turned about its centre: a quarter turn makes the
        // shape as tall as the frame is wide, so the frame is lowered by half the difference and
        // the text kept clear of the turned shape's whole height.
        const bool quarter = rotation == 90 || rotation == 270;
        // A 4 × 3 inch picture turned 90 degrees shows 4 inches tall, so extra is half an inch,
        // 457200 EMU, used as the vertical offset and as top and bottom effect extent; a picture
        // taller than wide gets none.
        const std::int64_t shown = quarter ? cx : cy;
        const std::int64_t extra = std::max<std::int64_t>(0, (shown - cy) / 2);
        x << "<wp:anchor " << kWp
          << " distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\""
          << 251658240 + id << "\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"0\">"
          << "<wp:simplePos x=\"0\" y=\"0\"/>"
          << "<wp:positionH relativeFrom=\"margin\"><wp:align>center</wp:align></wp:positionH>"
          << "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>" << extra
          << "</wp:posOffset></wp:positionV>"
          << "<wp:extent cx=\"" << cx << "\" cy=\"" << cy << "\"/>"
          << "<wp:effectExtent l=\"0\" t=\"" << extra << "\" r=\"0\" b=\"" << extra << "\"/>"
          << "<wp:wrapTopAndBottom/>" << graphic.str() << "</wp:anchor>";
    } else {
        x << "<wp:inline " << kWp << " distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
          << "<wp:extent cx=\"" << cx << "\" cy=\"" << cy << "\"/>" << graphic.str() << "</wp:inline>";
    }
    x << "</" << w_ << "drawing></" << w_ << "r>";
    const std::string text = x.str();
    // The returned node belongs to this thread's scratch document and is reset by the next call,
    // so callers copy it into the document at once.
    static thread_local pugi::xml_document scratch;
    scratch.reset();
    scratch.load_buffer(text.data(), text.size());
    return scratch.document_element();
}

// Adds one paragraph per block after the bookmark's paragraph, each after the one before, so
// blocks keep their order. An unknown name returns false with error untouched; an unreadable
// picture sets error and returns false, leaving earlier blocks and the empty paragraph just made
// in place.
bool DocxDocument::InsertBlocksAfterBookmark(std::string_view name, const std::vector<Block>& blocks,
                                             std::string& error) {
    const auto it = bookmarks_.find(name);
    if (it == bookmarks_.end()) return false;
    pugi::xml_node anchor = it->second;
    // Stops at a child of the body or of a table cell, so a bookmark between paragraphs is itself
    // the anchor and new paragraphs follow it.
    while (anchor && anchor.parent() && anchor.name() != N("p")) {
        if (anchor.parent().name() == N("body") || anchor.parent().name() == N("tc")) break;
        anchor = anchor.parent();
    }
    pugi::xml_node container = anchor.parent();
    for (const Block& b : blocks) {
        pugi::xml_node p = container.insert_child_after(N("p").c_str(), anchor);
        if (b.picture) {
            std::string ext;
            int w = 0;
            int h = 0;
            if (!PictureInfo(b.image.bytes, ext, w, h)) {
                error = "a picture is not in a known format";
                return false;
            }
            if (b.image.floating) {
                // A floating picture has a page of its own.
                pugi::xml_node br = p.append_child(N("r").c_str()).append_child(N("br").c_str());
                br.append_attribute(N("type").c_str()) = "page";
            }
            p.append_copy(PictureRun(b.image, ext, w, h));
        } else {
            NewRun(p, pugi::xml_node(), b.text);
        }
        anchor = p;
    }
    return true;
}

// The format is checked before anything changes, so a file that is no picture leaves the
// bookmark's text as it was.
bool DocxDocument::SetBookmarkPicture(std::string_view name, const DocxPicture& picture, std::string& error) {
    const auto it = bookmarks_.find(name);
    if (it == bookmarks_.end()) return false;
    std::string ext;
    int w = 0;
    int h = 0;
    if (!PictureInfo(picture.bytes, ext, w, h)) {
        error = "the file is not a PNG, JPEG, BMP or GIF picture";
        return false;
    }
    // In a paragraph this clears the text and leaves an empty run right after bookmarkStart;
    // between paragraphs it only adds an empty run to the next paragraph, creating it if needed,
    // which the lookup below finds again.
    SetBookmarkText(name, "");
    pugi::xml_node start = it->second;
    pugi::xml_node parent = start.parent();
    if (parent.name() != N("p")) {
        parent = start.next_sibling(N("p").c_str());
        if (!parent) parent = start.parent().insert_child_after(N("p").c_str(), start);
        parent.append_copy(PictureRun(picture, ext, w, h));
        return true;
    }
    // start.next_sibling() is the empty run just added, so the picture follows it inside the
    // bookmark.
    parent.insert_copy_after(PictureRun(picture, ext, w, h), start.next_sibling());
    return true;
}

// Counts from 1 only the tables directly in the body; 0 or a number past the last gives a null
// node.
pugi::xml_node DocxDocument::Table(int table) const {
    const pugi::xml_node body = doc_.document_element().child(N("body").c_str());
    int k = 0;
    for (pugi::xml_node t = body.child(N("tbl").c_str()); t; t = t.next_sibling(N("tbl").c_str()))
        if (++k == table) return t;
    return {};
}

int DocxDocument::TableCount() const {
    const pugi::xml_node body = doc_.document_element().child(N("body").c_str());
    int k = 0;
    for (pugi::xml_node t = body.child(N("tbl").c_str()); t; t = t.next_sibling(N("tbl").c_str())) ++k;
    return k;
}

// Keeps the cell's first paragraph with its properties, removes everything else in it and every
// later paragraph, then writes text as one run; empty text leaves a paragraph holding only
// properties.
void DocxDocument::SetCellText(pugi::xml_node cell, std::string_view text) {
    pugi::xml_node p = cell.child(N("p").c_str());
    if (!p) p = cell.append_child(N("p").c_str());
    // One paragraph holding the text; further paragraphs of the cell are dropped.
    for (pugi::xml_node extra = p.next_sibling(N("p").c_str()); extra;) {
        const pugi::xml_node next = extra.next_sibling(N("p").c_str());
        cell.remove_child(extra);
        extra = next;
    }
    for (pugi::xml_node n = p.first_child(); n;) {
        const pugi::xml_node next = n.next_sibling();
        if (n.name() != N("pPr")) p.remove_child(n);
        n = next;
    }
    if (!text.empty()) NewRun(p, p.child(N("pPr").c_str()), text);
}

// Writes into the table's last row, skipping trailing non-row children. column is 1-based over the
// row's cells, so a cell spanning grid columns counts once; columns out of range are ignored.
bool DocxDocument::WriteLastRow(int table, const std::vector<std::pair<int, std::string>>& cells) {
    const pugi::xml_node t = Table(table);
    if (!t) return false;
    pugi::xml_node row = t.last_child();
    while (row && row.name() != N("tr")) row = row.previous_sibling();
    if (!row) return false;
    std::vector<pugi::xml_node> tcs;
    for (pugi::xml_node c = row.child(N("tc").c_str()); c; c = c.next_sibling(N("tc").c_str()))
        tcs.push_back(c);
    for (const auto& [column, text] : cells)
        if (column >= 1 && static_cast<std::size_t>(column) <= tcs.size())
            SetCellText(tcs[static_cast<std::size_t>(column - 1)], text);
    return true;
}

// Copies the last row after itself so its formatting carries over, then fills the copy's cells in
// order; surplus texts are ignored and cells without one are emptied.
bool DocxDocument::AppendRow(int table, const std::vector<std::string>& texts) {
    pugi::xml_node t = Table(table);
    if (!t) return false;
    pugi::xml_node last = t.last_child();
    while (last && last.name() != N("tr")) last = last.previous_sibling();
    if (!last) return false;
    pugi::xml_node row = t.insert_copy_after(last, last);
    std::size_t i = 0;
    for (pugi::xml_node c = row.child(N("tc").c_str()); c; c = c.next_sibling(N("tc").c_str()), ++i)
        SetCellText(c, i < texts.size() ? std::string_view(texts[i]) : std::string_view());
    return true;
}

// Removes grid columns and each row's cells past the first columns; shorter rows are left alone,
// and columns below 1 fail.
bool DocxDocument::KeepColumns(int table, int columns) {
    pugi::xml_node t = Table(table);
    if (!t || columns < 1) return false;
    auto trim = [&](pugi::xml_node parent, const char* child) {
        int k = 0;
        for (pugi::xml_node c = parent.child(N(child).c_str()); c;) {
            const pugi::xml_node next = c.next_sibling(N(child).c_str());
            if (++k > columns) parent.remove_child(c);
            c = next;
        }
    };
    trim(t.child(N("tblGrid").c_str()), "gridCol");
    for (pugi::xml_node row = t.child(N("tr").c_str()); row; row = row.next_sibling(N("tr").c_str()))
        trim(row, "tc");
    return true;
}

// Writes every tree and media buffer into the archive at path_, replacing entries of the same
// name. Nothing reaches the file before zip_close; on any failure ZipCloser discards the handle
// and the file stays as it was.
bool DocxDocument::Save(std::string& error) {
    int code = 0;
    ZipPtr z(zip_open(path_.c_str(), 0, &code));
    if (!z) {
        error = "cannot open '" + path_ + "' (" + ZipOpenError(code) + ")";
        return false;
    }
    // The buffers must live until the archive is written.
    std::vector<std::pair<std::string, std::string>> parts = {
        {documentPart_, ToText(doc_)}, {relsPart_, ToText(rels_)}, {"[Content_Types].xml", ToText(types_)}};
    for (const auto& part : parts_) parts.emplace_back(part->name, ToText(part->doc));
    for (const auto& m : media_) parts.push_back(m);
    for (const auto& [name, bytes] : parts) {
        // With freep 0 the source only points at bytes; zip_file_add takes it over only on
        // success, so it is freed here on failure.
        zip_source_t* src = zip_source_buffer(z.get(), bytes.data(), bytes.size(), 0);
        if (!src || zip_file_add(z.get(), name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (src) zip_source_free(src);
            error = "cannot write " + name + ": " + zip_strerror(z.get());
            return false;
        }
    }
    if (zip_close(z.get()) != 0) {
        error = std::string("cannot save '") + path_ + "': " + zip_strerror(z.get());
        return false;
    }
    // zip_close freed the handle on success, so the pointer is released rather than discarded.
    z.release();
    return true;
}

}  // namespace reports
