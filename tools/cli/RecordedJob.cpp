/*
 * Reads a recorded job's data file item by item. It keeps the last header, appends each record and
 * stores each comment with a time and the first value of the record before it. The interrupt flag
 * is checked before every item, so a long file can be abandoned part way.
 */
#include "RecordedJob.h"

#include "Interrupt.h"
#include "document/CommentTime.h"
#include "document/DataFileReader.h"

bool RecordedJob::Read(const std::string& dataFile, std::string& error) {
    DataFileReader reader;
    if (!reader.Open(dataFile)) {
        error = reader.ErrorText();
        return false;
    }
    // Both start at zero, so a comment ahead of any record gets time 0 and value 0 unless it
    // carries its own stamp.
    std::int64_t lastTime = 0;
    double lastFirst = 0;  // the first value of the record before a comment: its depth
    for (;;) {
        if (cli::Interrupted()) {
            error = "interrupted";
            return false;
        }
        switch (reader.Next()) {
            case DataFileReader::Item::Header:
                header_ = reader.Header();
                break;
            case DataFileReader::Item::Record:
                records_.Append(reader.Record());
                lastTime = reader.Record().time;
                // A record with no values leaves 0 as the value given to the comments that follow
                // it.
                lastFirst = reader.Record().count > 0 ? reader.Record().values[0] : 0;
                break;
            case DataFileReader::Item::Comment:
                // A stamped comment keeps its own time and the text after the stamp; an unstamped
                // one keeps its whole text and takes the previous record's time.
                if (auto stamped = ParseCommentTime(reader.Comment(), true))
                    comments_.push_back({stamped->time, std::move(stamped->text), lastFirst});
                else
                    comments_.push_back({lastTime, std::string(reader.Comment()), lastFirst});
                break;
            case DataFileReader::Item::End:
                // The skipped-line count is only stored when the file reaches its end; an error or
                // interrupt leaves it at zero.
                skipped_ = reader.SkippedLines();
                return true;
            case DataFileReader::Item::Error:
                error = reader.ErrorText();
                return false;
        }
    }
}
