// The series file reader shared by every program: one labelled series per
// line, the label first, tokens separated by runs of blanks, tabs, commas, CR
// and LF, and, in a series of several channels, ':' between its channels.
// Every token must be a whole number as strtod reads it; trailing NaN values
// (of each channel) are padding and are dropped; any other NaN, an infinite
// value or one whose square would overflow is refused.
#ifndef KESTRANE_IO_SERIES_READER_H
#define KESTRANE_IO_SERIES_READER_H

#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "util/numbers.h"

namespace kestrane {

// Magnitude from which a value is refused: its square would overflow.
constexpr double kLargestMagnitude = 1e154;

// The character that ends a channel of a series of several channels (the
// label stands first, in the first channel's place): "1 0.5 0.7 : 2.5 2.1".
constexpr char kChannelSeparator = ':';

// One series of several channels: channel c's values at [c]. A series of
// one channel holds one.
using SeriesChannels = std::vector<std::vector<double>>;

// Series of one channel each, as series of channels.
inline std::vector<SeriesChannels> OneChannelEach(const std::vector<std::vector<double>>& series) {
    std::vector<SeriesChannels> out;
    out.reserve(series.size());
    for (const std::vector<double>& s : series)
        out.push_back(SeriesChannels{s});
    return out;
}

// True for the characters that separate the tokens of a series line.
inline bool IsSeriesSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}

// Takes a series' values as every reader does: drops the trailing NaN values
// (padding to the width of a file or an array) and returns false when a value
// left is NaN, infinite or of magnitude kLargestMagnitude or more.
bool TrimSeries(std::vector<double>* values);

// Truncates a label toward zero; false when it is not a number in int range.
bool LabelToInt(double label, int* out);

// Opens a file for reading; false when it cannot be opened or is a directory.
bool OpenInputFile(const char* path, std::ifstream* in);

enum class LineStatus {
    kOk,
    kEnd,         // no further line
    kNoLabel,     // the line holds no token
    kNotANumber,  // a token that is not a number
    kBadLabel,    // the label is NaN, infinite or outside int
    kBadValue,    // an inner NaN, or an infinite or overflowing value
};

// How one line of one channel reads (a channel separator is a token that
// is not a number). kBadValue still gives the label; kOk the values with
// their trailing NaN padding dropped.
LineStatus ParseSeriesLine(const std::string& line, int* label, std::vector<double>* values);

// How one line reads as a series of channels, separated by
// kChannelSeparator: a line without one is a series of one channel, read as
// ParseSeriesLine reads it. Each channel's trailing NaN padding is dropped,
// and kBadValue (a NaN inside a channel, an infinite or overflowing value)
// still gives the label and the channels; a separator before the label is a
// token that is not a number.
LineStatus ParseChannelsLine(const std::string& line, int* label,
                             std::vector<std::vector<double>>* channels);

// Reads a series file line by line, skipping a UTF-8 byte-order mark at its
// start, and counts the lines from 1.
class SeriesReader {
  public:
    explicit SeriesReader(std::istream& in) : in_(in) {}
    LineStatus Next(int* label, std::vector<double>* values);
    // The next line as a series of channels (ParseChannelsLine).
    LineStatus NextChannels(int* label, std::vector<std::vector<double>>* channels);
    // The number of the line read last.
    long long line() const { return line_; }

  private:
    bool NextLine();

    std::istream& in_;
    std::string text_;
    long long line_ = 0;
};

// Reads a labelled series file for a program other than the trainer: count
// lines from the top, or, with count below 1, every line that holds a series
// (blank lines passed over). Throws Error with the programs' texts, which
// call the file by what ("Test", "Train"): "Error!! Test file  can't be
// opened." and so on.
void ReadSeriesFile(const char* path, const std::string& what, int count, std::vector<int>* labels,
                    std::vector<std::vector<double>>* series);
// The same for series of several channels (a line without a separator is a
// series of one): every series must have as many as the first, else "has a
// series of another number of channels than the first at line N."
void ReadSeriesFile(const char* path, const std::string& what, int count, std::vector<int>* labels,
                    std::vector<SeriesChannels>* series);

}  // namespace kestrane

#endif
