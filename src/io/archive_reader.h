// Reading the archive's file layouts: `.ts` files (a header of @ tags, then
// values separated by ',', dimensions by ':', the label last), Weka `.arff`
// files (numeric or relational attributes, then the class attribute) and
// delimited number lines (label first; blanks, tabs or commas between). The
// layout is told by the content, not by the file's name. A file is read record
// by record, so that its size does not matter; LoadArchive reads a whole one.
// A record holds its line once: the values' texts are rewritten in place in
// the line's buffer, so that a series of millions of values on one line
// takes little more than the line's own size.
//
// The rules shared by every layout: one dimension of a multivariate file is
// read (the options name it), or every one of them (kAllDimensions), each a
// channel of the record; missing values (`?`, NaN) at the end of a channel
// are padding and are dropped, so that each channel has its own length; one
// inside a channel is an error, or, with fill_linear, the linear
// interpolation of its nearest present neighbours in that channel.
#ifndef KESTRANE_IO_ARCHIVE_READER_H
#define KESTRANE_IO_ARCHIVE_READER_H

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "io/series_reader.h"

namespace kestrane {

// Codes of the errors the reader throws (kestrane::Error).
enum ArchiveErrorCode {
    kArchiveUnreadable = 20,  // the file cannot be opened or read
    kArchiveMalformed = 21,   // the content, at the line the error names
};

enum class ArchiveLayout { kTs, kArff, kDelimited };

// ".ts", ".arff" or "delimited".
const char* LayoutName(ArchiveLayout layout);

// ArchiveOptions::dimension that reads every dimension of a file.
constexpr int kAllDimensions = -1;

struct ArchiveOptions {
    // The dimension to read, from 1; 0 when the file must be univariate;
    // kAllDimensions for every one, in the file's order.
    int dimension = 0;
    // Interpolate missing values inside a series instead of refusing them.
    bool fill_linear = false;
    // Keep the values as numbers in the record. Without, every value is
    // still checked and filled, but the record's values stay empty: a caller
    // that needs the texts only saves 8 bytes a value.
    bool numbers = true;
};

// The bytes of a line, kept by malloc and grown by realloc: the C library
// (glibc) moves the pages of a large block instead of copying them, so a
// line of hundreds of megabytes grows without a second copy beside it.
class LineBuffer {
  public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer& other) { Append(other.data_, other.size_); }
    LineBuffer& operator=(const LineBuffer& other);
    ~LineBuffer() { std::free(data_); }

    char* data() { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return std::string_view(data_, size_); }
    void Append(const char* bytes, size_t n);
    // Keeps the first n bytes, or adds bytes of no set value up to n.
    void Resize(size_t n);
    // Drops the first n bytes (n at most size()).
    void Erase(size_t n);
    void Swap(LineBuffer* other);

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The texts of a record's values, kept in the buffer of the line they were
// read from, rewritten in place: each as the file writes it (a filled one as
// the shortest text that reads back as its value), joined by single blanks,
// the channels one after the other.
class ValueTexts {
  public:
    // Of every channel.
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Every text, in order, joined by single blanks.
    std::string_view joined() const { return buffer_.view(); }
    // The record's channels: one, or one per dimension read.
    size_t channels() const { return ends_.size(); }
    // Where channel c's values begin and end among all (also in the
    // record's values and filled marks).
    size_t channel_begin(size_t c) const { return c == 0 ? 0 : ends_[c - 1]; }
    size_t channel_end(size_t c) const { return ends_[c]; }
    // The texts of channel c, joined by single blanks; empty when it holds
    // no value.
    std::string_view channel(size_t c) const;
    // A copy of text i, from 0, found by stepping from the first of its
    // kStride texts.
    std::string operator[](size_t i) const;
    // Copies of every text, in order.
    operator std::vector<std::string>() const;
    bool operator==(const std::vector<std::string>& texts) const;

  private:
    friend class ArchiveReader;
    static constexpr size_t kStride = 64;
    // Where text k * kStride starts in buffer_, for every k.
    void Index();
    // The text that starts at `at`, and the place of the one after it (0
    // after the last).
    std::string_view Text(size_t at) const;
    size_t After(size_t at) const { return buffer_.view().find(' ', at) + 1; }
    // Where text i (below size_) starts in buffer_.
    size_t Start(size_t i) const;

    LineBuffer buffer_;
    size_t size_ = 0;
    std::vector<size_t> starts_;
    // The end of each channel's values, counted over all channels.
    std::vector<size_t> ends_;
};

// One labelled series of one data line: the chosen dimension as one
// channel, or every dimension, channel by channel.
struct ArchiveRecord {
    long long line = 0;  // from 1, as an editor counts
    std::string label;   // as the file writes it, without quotes
    // The label's place among the labels the header declares, -1 when it
    // declares none.
    int declared = -1;
    // The values as written in the file, and as numbers (empty when the
    // options ask for the texts only), of every channel one after the other:
    // texts.channel_begin(c) to texts.channel_end(c) are channel c's.
    ValueTexts texts;
    std::vector<double> values;
    // True where the file held a missing value that was filled.
    std::vector<bool> filled;
    // Missing values dropped from the ends of the channels, in all and of
    // each channel.
    size_t padding = 0;
    std::vector<size_t> channel_padding;

    // The values of channel c (empty when the options ask for the texts
    // only).
    std::vector<double> ChannelValues(size_t c) const;
};

// Reads a file one record at a time. Every failure throws kestrane::Error
// with a text that names the file and, for the content, the line; text of
// the file in it is escaped (control characters as \xHH).
class ArchiveReader {
  public:
    // Opens the file, tells its layout and reads its header.
    ArchiveReader(const std::string& path, const ArchiveOptions& options);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    ArchiveLayout layout() const { return layout_; }
    // The dimensions of the file's series: as the header declares them, or
    // as the first record holds them; 0 while neither is known.
    int dimensions() const { return dimensions_; }
    // The class labels the header declares (a .ts file's @classLabel, an
    // .arff file's nominal class attribute), in its order; empty when it
    // declares none.
    const std::vector<std::string>& declared_labels() const { return declared_labels_; }
    // The name the header gives the data set (@problemName, @relation);
    // empty when it gives none.
    const std::string& data_name() const { return data_name_; }
    // The next record; false after the last. A file without any record is an
    // error.
    bool Next(ArchiveRecord* record);

  private:
    struct Attribute;
    class Tokens;
    // A run of missing values inside a series, filled once the value after
    // it is read.
    struct Gap {
        size_t first = 0;  // the index of its first value
        size_t count = 0;
        // Its missing marks' place in the texts: from the first's start to
        // the last's end.
        size_t begin = 0, end = 0;
        bool has_before = false;  // a present value of its channel stands before it
        double before = 0, after = 0;
        size_t length = 0;  // of its filled texts, joined
        // The filled value of index j, within the gap.
        double Value(size_t j) const;
    };
    bool ReadLine(LineBuffer* line);
    // The first line that is neither blank nor a '#' or '%' comment, in text_.
    bool ReadSignificantLine();
    void ReadTsHeader();
    void ReadArffHeader();
    // At @data: the number of attributes outside a relational one, the last
    // (the class), and the first before it that is not numeric (a numeric
    // one when none is).
    void CheckArffAttributes(size_t count, const Attribute& label, const Attribute& misplaced);
    void ParseTsLine(ArchiveRecord* record);
    void ParseArffRow(ArchiveRecord* record);
    void ParseDelimitedLine(ArchiveRecord* record);
    // Checks a record's number of dimensions against the file's and the
    // chosen one; returns the index of the chosen one.
    size_t CheckDimensions(size_t found);
    // A quoted label (.arff) has its escapes resolved; a plain one that is
    // '?' or NaN is missing.
    void SetLabel(std::string_view label, bool quoted, ArchiveRecord* record);
    // Starts a record's values: no channel yet.
    void StartValues(ArchiveRecord* record);
    // Reads the tokens as the values of the record's next channel, with the
    // missing-value rules; their texts are moved to the front of the
    // record's line, after the channels before. `dimension` (from 1) names
    // the channel in errors, 0 when the record has only one.
    void TakeValues(Tokens* tokens, size_t dimension, ArchiveRecord* record);
    // Ends a record's values: drops what lies past the texts kept and fills
    // the gaps.
    void FinishValues(ArchiveRecord* record);
    // Writes the values of gaps_ over their missing marks.
    void FillGaps(ArchiveRecord* record);
    [[noreturn]] void Fail(const std::string& what, long long line = 0) const;

    std::string path_;
    ArchiveOptions options_;
    std::ifstream in_;
    // What has been read from in_ and not yet taken as a line.
    std::vector<char> chunk_;
    size_t chunk_at_ = 0;
    size_t chunk_end_ = 0;
    // The current header line, without its line end; data lines are read
    // into the record.
    LineBuffer text_;
    long long line_ = 0;
    bool pending_ = false;  // text_ holds a data line not yet returned
    ArchiveLayout layout_ = ArchiveLayout::kDelimited;
    int dimensions_ = 0;
    // Class labels the header lists; empty when it lists none.
    std::vector<std::string> declared_labels_;
    std::string data_name_;
    // .arff: values per series (or per dimension of a relational row), the
    // relational layout, and whether the class attribute is numeric.
    size_t arff_width_ = 0;
    bool relational_ = false;
    bool numeric_class_ = false;
    long long records_ = 0;
    std::vector<Gap> gaps_;
    // Where the texts of the record's channels taken so far end in its
    // buffer.
    size_t texts_end_ = 0;
};

// The integer a label text stands for: one number as strtod reads it, with
// no fraction, in the range of int (`2`, `2.0`, `2.0000000e+00`).
bool IntegerLabel(std::string_view text, int* out);

// A whole file in memory: the series (of any lengths; each of one channel,
// or of every dimension with kAllDimensions) and their labels.
struct ArchiveData {
    std::vector<SeriesChannels> series;
    std::vector<std::string> labels;
};

// Reads every record of a file with ArchiveReader's rules.
ArchiveData LoadArchive(const std::string& path, const ArchiveOptions& options = {});

}  // namespace kestrane

#endif
