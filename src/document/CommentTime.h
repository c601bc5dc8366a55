#pragma once
// Time stamps at the start of comment texts, as the view writes them ("MM/DD/YY HH:MM:SS,text").
#include <optional>
#include <string>
#include <string_view>

#include "jobdata/Data.h"

struct CommentTime {
    std::int32_t fraction = 0;  // digits after the seconds' point, as an integer
    BrokenDownTime tm;
    std::int64_t time = 0;  // local wall-clock calendar value
    std::string text;       // the comment proper
};

// The time stamp and the comment proper; nothing when the text does not begin with a time stamp.
// csvMode: the year (and a fraction) end at a comma as well as at a blank.
std::optional<CommentTime> ParseCommentTime(std::string_view text, bool csvMode);
