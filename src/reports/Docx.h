#pragma once
// A Word document (.docx) opened for filling in place: bookmark texts, table rows, pictures and
// paragraphs at bookmarks. The package is read with libzip and its main part, page headers and
// page footers are edited with pugixml (bookmarks may lie in any of them); Save writes the changed
// parts back (libzip writes a new archive beside the file and renames it over the old one, so a
// failed save leaves the file as it was).
//
// Text put into the document goes into plain runs, so any reader sees it; pugixml escapes it, and
// bytes that are not valid UTF-8 or not allowed in XML are replaced, so the part stays valid.
#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

struct DocxPicture {
    std::string bytes;    // the picture file's content (PNG, JPEG, BMP or GIF)
    std::int64_t cx = 0;  // displayed size in EMU (914,400 a inch); 0 picks a size from the picture
    std::int64_t cy = 0;
    // A floating shape on a page of its own, at 100 % of the picture's own size (its pixels at
    // the resolution it states, else 96 a inch), turned by this many degrees clockwise (0, 90,
    // 180 or 270). Inline in the text when false.
    bool floating = false;
    int rotation = 0;
};

// The resolution a picture states (PNG pHYs, JPEG JFIF density), in dots per inch; 0 when none.
double PictureDpi(std::string_view bytes);

// The picture's format ("png", "jpeg", "bmp", "gif") and pixel size from its first bytes; false
// when it is none of these.
bool PictureInfo(std::string_view bytes, std::string& extension, int& width, int& height);

// Text as XML may hold it: invalid UTF-8 sequences become U+FFFD, control characters other than
// tab and line ends are dropped.
std::string XmlSafeText(std::string_view text);

class DocxDocument {
public:
    bool Open(const std::string& path, std::string& error);
    bool Save(std::string& error);

    bool HasBookmark(std::string_view name) const;
    // Replaces the bookmark's content with text in one plain run (line ends become line breaks).
    // False when the document has no such bookmark.
    bool SetBookmarkText(std::string_view name, std::string_view text);
    // Paragraphs after the bookmark's paragraph, in order: each picture, or a text line.
    struct Block {
        bool picture = false;
        DocxPicture image;
        std::string text;
    };
    bool InsertBlocksAfterBookmark(std::string_view name, const std::vector<Block>& blocks,
                                   std::string& error);
    // Puts one picture into the bookmark's place (as its only content).
    bool SetBookmarkPicture(std::string_view name, const DocxPicture& picture, std::string& error);

    // Tables of the body, counted from 1 in document order (nested tables are not counted).
    int TableCount() const;
    // Writes the texts into the cells of the table's last row (cells are 1-based in `cells`:
    // entry i goes into cell i + 1; an empty optional text leaves that cell as it is).
    bool WriteLastRow(int table, const std::vector<std::pair<int, std::string>>& cells);
    // Adds a row below the last one, shaped like it, holding texts (missing cells stay empty).
    bool AppendRow(int table, const std::vector<std::string>& texts);
    // Keeps the first `columns` columns of the table: the cells past them go from every row (and
    // from the table's grid), so no column is left with an empty heading.
    bool KeepColumns(int table, int columns);

private:
    // A page header or footer part.
    struct Part {
        std::string name;
        pugi::xml_document doc;
    };
    pugi::xml_node Table(int table) const;
    pugi::xml_node NewRun(pugi::xml_node parent, pugi::xml_node after, std::string_view text);
    pugi::xml_node PictureRun(const DocxPicture& picture, const std::string& extension, int w, int h);
    void CollectBookmarks(const pugi::xml_document& doc);
    std::string AddMedia(const DocxPicture& picture, const std::string& extension);
    void SetCellText(pugi::xml_node cell, std::string_view text);
    std::string N(const char* local) const { return prefix_ + local; }

    std::string path_;
    pugi::xml_document doc_;
    pugi::xml_document rels_;
    pugi::xml_document types_;
    std::string documentPart_ = "word/document.xml";
    std::string relsPart_ = "word/_rels/document.xml.rels";
    std::string prefix_ = "w:";
    std::vector<std::unique_ptr<Part>> parts_;
    std::map<std::string, pugi::xml_node, std::less<>> bookmarks_;
    std::vector<std::pair<std::string, std::string>> media_;  // part name, bytes
    int nextDrawingId_ = 1000;
};

}  // namespace reports
