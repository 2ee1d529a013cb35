// The series file reader: tokens, numbers, labels and padding.
#include "io/series_reader.h"

#include <cmath>
#include <filesystem>

#include "util/errors.h"

namespace kestrane {

// Turns lines of text into labelled series in layers. SeriesReader takes one line from the stream
// and counts it, ReadLineTokens splits it into a label, one flat run of values and the places
// where channels end, and ParseSeriesLine or ParseChannelsLine then converts the label and trims
// each channel. Up to there a bad line is reported as a LineStatus; ReadSeriesFileOf, the loop
// behind both ReadSeriesFile overloads, turns that status into a thrown Error that carries the
// line number.
bool LabelToInt(double label, int* out) {
    // Truncation toward zero is defined exactly for -2^31 - 1 < label < 2^31.
    if (!(label > -2147483649.0 && label < 2147483648.0)) return false;
    *out = static_cast<int>(label);
    return true;
}

// Works in place. A series of nothing but NaN ends up empty and passes, as an empty one does.
bool TrimSeries(std::vector<double>* values) {
    // Trailing NaN pads a shorter series to the width of the file.
    while (!values->empty() && std::isnan(values->back()))
        values->pop_back();
    for (double v : *values) {
        // Written as a negated "less than" so that a NaN, for which every comparison is false, is
        // refused along with infinities and large magnitudes.
        if (!(std::fabs(v) < kLargestMagnitude)) return false;
    }
    return true;
}

bool OpenInputFile(const char* path, std::ifstream* in) {
    std::error_code ec;
    // On POSIX systems a directory can open as a stream and fail only when read, so it is turned
    // away first. With ec given, a missing path does not throw here but goes on to fail in open.
    if (std::filesystem::is_directory(path, ec)) return false;
    // Binary mode leaves the bytes as they are; a CR before the line feed is dropped later as a
    // token separator.
    in->open(path, std::ios::in | std::ios::binary);
    return in->is_open();
}

namespace {

// Reads the tokens of a line into values, the label first aside; ':' ends a
// channel, and ends[c] is where channel c's values end in values. Trailing
// NaN padding is left in.
LineStatus ReadLineTokens(const std::string& line, double* raw_label, std::vector<double>* values,
                          std::vector<size_t>* ends) {
    // The callers hand in vectors that still hold the previous line.
    values->clear();
    ends->clear();
    const char* text = line.data();
    const size_t n = line.size();
    size_t i = 0;
    bool have_label = false;
    // "1 0.5 0.7 : 2.5 2.1" gives the label 1, values {0.5, 0.7, 2.5, 2.1} and ends {2, 4}.
    while (i < n) {
        while (i < n && IsSeriesSeparator(text[i]))
            i++;
        if (i == n) break;
        if (text[i] == kChannelSeparator) {
            // A channel ends; one before the label leaves the line without
            // its label in front.
            if (!have_label) return LineStatus::kNotANumber;
            // Nothing requires a value in between: "1 0.5 :" gives ends {1, 1}, a second channel
            // that is empty.
            ends->push_back(values->size());
            i++;
            continue;
        }
        const size_t start = i;
        // A channel separator ends a token even without blanks around it, so "0.7:2.5" is two
        // tokens in two channels.
        while (i < n && !IsSeriesSeparator(text[i]) && text[i] != kChannelSeparator)
            i++;
        double v = 0;
        if (!ParseNumberToken(text + start, i - start, &v)) return LineStatus::kNotANumber;
        if (have_label) {
            values->push_back(v);
        } else {
            *raw_label = v;
            have_label = true;
        }
    }
    if (!have_label) return LineStatus::kNoLabel;
    // The last channel has no separator after it, so ends always holds one entry more than the
    // line has separators. A line with only a label gives ends {0}, one empty channel.
    ends->push_back(values->size());
    return LineStatus::kOk;
}

}  // namespace

LineStatus ParseSeriesLine(const std::string& line, int* label, std::vector<double>* values) {
    // Kept between calls so that its memory is reused line after line; one per thread, so parallel
    // callers do not share it.
    thread_local std::vector<size_t> ends;
    double raw_label = 0;
    const LineStatus read = ReadLineTokens(line, &raw_label, values, &ends);
    if (read != LineStatus::kOk) return read;
    // A series of one channel: a channel separator is a token that is not a
    // number here.
    if (ends.size() > 1) return LineStatus::kNotANumber;
    // The label is stored before the values are judged, which is why it is still set when the
    // result is kBadValue.
    if (!LabelToInt(raw_label, label)) return LineStatus::kBadLabel;
    return TrimSeries(values) ? LineStatus::kOk : LineStatus::kBadValue;
}

LineStatus ParseChannelsLine(const std::string& line, int* label,
                             std::vector<std::vector<double>>* channels) {
    thread_local std::vector<double> values;
    thread_local std::vector<size_t> ends;
    double raw_label = 0;
    const LineStatus read = ReadLineTokens(line, &raw_label, &values, &ends);
    if (read != LineStatus::kOk) {
        // Without this the caller would still see the channels of an earlier line.
        channels->clear();
        return read;
    }
    if (!LabelToInt(raw_label, label)) {
        channels->clear();
        return LineStatus::kBadLabel;
    }
    channels->resize(ends.size());
    // The swap leaves the channel's old contents in values, which the next ReadLineTokens clears.
    if (ends.size() == 1) {
        // One channel: its values as read, without a copy.
        (*channels)[0].swap(values);
        return TrimSeries(&(*channels)[0]) ? LineStatus::kOk : LineStatus::kBadValue;
    }
    bool ok = true;
    // Channel c runs from the end of channel c - 1 up to but not including ends[c]; with ends {2,
    // 4} these are values 0 to 1 and 2 to 3.
    size_t from = 0;
    for (size_t c = 0; c < ends.size(); c++) {
        (*channels)[c].assign(values.begin() + static_cast<std::ptrdiff_t>(from),
                              values.begin() + static_cast<std::ptrdiff_t>(ends[c]));
        // TrimSeries stands to the left of && so that it runs for every channel, also after one
        // has failed.
        ok = TrimSeries(&(*channels)[c]) && ok;
        from = ends[c];
    }
    return ok ? LineStatus::kOk : LineStatus::kBadValue;
}

LineStatus SeriesReader::Next(int* label, std::vector<double>* values) {
    // At the end of the input label and values are left untouched.
    if (!NextLine()) return LineStatus::kEnd;
    return ParseSeriesLine(text_, label, values);
}

LineStatus SeriesReader::NextChannels(int* label, std::vector<std::vector<double>>* channels) {
    if (!NextLine()) return LineStatus::kEnd;
    return ParseChannelsLine(text_, label, channels);
}

bool SeriesReader::NextLine() {
    if (!std::getline(in_, text_)) return false;
    line_++;
    if (line_ == 1 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3);
    return true;
}

namespace {

// ReadSeriesFile into series, each of its channels; with one_channel, a
// channel separator is a token that is not a number.
void ReadSeriesFileOf(const char* path, const std::string& what, int count,
                      std::vector<int>* labels, bool one_channel,
                      std::vector<SeriesChannels>* series) {
    const std::string file = "Error!! " + what + " file  ";
    std::ifstream in;
    if (!OpenInputFile(path, &in)) throw Error(1, file + "can't be opened.\n");
    SeriesReader reader(in);
    SeriesChannels channels;
    // The limit is compared with the whole size of labels, so entries it held before the call
    // count towards it.
    while (count < 1 || static_cast<int>(labels->size()) < count) {
        int label = 0;
        LineStatus got = LineStatus::kOk;
        if (one_channel) {
            // The channels were moved away after the last good line, so the single slot that Next
            // fills has to be made again.
            channels.resize(1);
            got = reader.Next(&label, &channels[0]);
        } else {
            got = reader.NextChannels(&label, &channels);
        }
        const long long line = reader.line();
        const std::string at_line = " at line " + std::to_string(line) + ".\n";
        switch (got) {
            case LineStatus::kEnd:
                // This break leaves only the switch and reaches the one below it that ends the
                // loop; the cases that go on reading use continue instead.
                if (count < 1) break;
                throw Error(1, file + "has fewer than Number_of_Instance series.\n");
            case LineStatus::kNoLabel:
                // A blank line is passed over only when reading the whole file; with a fixed count
                // each line has to be a series.
                if (count < 1) continue;
                throw Error(1, file + "has a line without a label.\n", line);
            case LineStatus::kNotANumber:
                throw Error(1, file + "has a token that is not a number" + at_line, line);
            case LineStatus::kBadLabel:
                throw Error(1, file + "has a label that is not an integer in range.\n", line);
            case LineStatus::kBadValue:
                throw Error(1, file + "has a missing or infinite value" + at_line, line);
            case LineStatus::kOk:
                if (!series->empty() && channels.size() != series->front().size()) {
                    throw Error(1,
                                file +
                                    "has a series of another number of channels than the "
                                    "first" +
                                    at_line,
                                line);
                }
                labels->push_back(label);
                series->push_back(std::move(channels));
                continue;
        }
        break;  // the end of the file
    }
    if (labels->empty()) throw Error(1, file + "holds no series.\n");
}

}  // namespace

// Reads into a local list first, then appends the only channel of each series. When reading
// throws, series is unchanged, while labels already holds those of the lines before the bad one.
void ReadSeriesFile(const char* path, const std::string& what, int count, std::vector<int>* labels,
                    std::vector<std::vector<double>>* series) {
    std::vector<SeriesChannels> read;
    ReadSeriesFileOf(path, what, count, labels, true, &read);
    series->reserve(series->size() + read.size());
    for (SeriesChannels& s : read)
        series->push_back(std::move(s[0]));
}

void ReadSeriesFile(const char* path, const std::string& what, int count, std::vector<int>* labels,
                    std::vector<SeriesChannels>* series) {
    ReadSeriesFileOf(path, what, count, labels, false, series);
}

}  // namespace kestrane
