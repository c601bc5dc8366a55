#pragma once
// The data the program ships with: default files, report templates, the empty reel database and
// its catalogues, the user guide. Installed, they lie in <prefix>/share/helmscope beside the
// program's <prefix>/bin; in the build tree, the build stages the same layout in <build>/share/
// helmscope. The files there are defaults only: each is copied into the user's folders when missing
// there, never used in place, so the base-folder and portable rules decide where the user's copies
// live. A program without that folder (copied on its own) uses the copies built into it.
#include <optional>
#include <string>
#include <string_view>

struct ShippedData {
    // The folder that holds the shipped files; "" when there is none.
    std::string folder;

    // The shipped folder of a program whose executable lies in programFolder: the installed layout
    // (programFolder/../share/helmscope), else, for a program inside the build tree, the folder that
    // the build stages; "" when neither exists.
    static std::string FindFolder(const std::string& programFolder);

    // Where the file `name` lies inside the shipped folder, relative to it: report templates under
    // "templates/", the reel database and catalogues under "fatigue/", the user guide under
    // "guide/", the rest at the top.
    static std::string RelativePath(std::string_view name);

    // The full path of `name` in the shipped folder, when the folder holds it ("" otherwise).
    std::string Path(std::string_view name) const;

    // The bytes of the default file `name`: the shipped folder's copy when there is one (and it can
    // be read), else the copy built into the program; nothing when neither exists.
    std::optional<std::string> Read(std::string_view name) const;
};
