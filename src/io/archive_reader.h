// Reading the archive's file layouts: `.ts` files (a header of @ tags, then
// values separated by ',', dimensions by ':', the label last), Weka `.arff`
// files (numeric or relational attributes, then the class attribute) and
// delimited number lines (label first; blanks, tabs or commas between). The
// layout is told by the content, not by the file's name. A file is read record
// by record, so that its size does not matter; LoadArchive reads a whole one.
//
// The rules shared by every layout: one dimension of a multivariate file is
// read (the options name it); missing values (`?`, NaN) at the end of a series
// are padding and are dropped; one inside a series is an error, or, with
// fill_linear, the linear interpolation of its nearest present neighbours.
#ifndef KESTRANE_IO_ARCHIVE_READER_H
#define KESTRANE_IO_ARCHIVE_READER_H

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Codes of the errors the reader throws (kestrane::Error).
enum ArchiveErrorCode {
    kArchiveUnreadable = 20,  // the file cannot be opened or read
    kArchiveMalformed = 21,   // the content, at the line the error names
};

enum class ArchiveLayout { kTs, kArff, kDelimited };

// ".ts", ".arff" or "delimited".
const char* LayoutName(ArchiveLayout layout);

struct ArchiveOptions {
    // The dimension to read, from 1; 0 when the file must be univariate.
    int dimension = 0;
    // Interpolate missing values inside a series instead of refusing them.
    bool fill_linear = false;
};

// One labelled series: the chosen dimension of one data line.
struct ArchiveRecord {
    long long line = 0;  // from 1, as an editor counts
    std::string label;   // as the file writes it, without quotes
    // The label's place among the labels the header declares, -1 when it
    // declares none.
    int declared = -1;
    // The values as written in the file (a filled one as the shortest text
    // that reads back as its value), and as numbers.
    std::vector<std::string> texts;
    std::vector<double> values;
    // True where the file held a missing value that was filled.
    std::vector<bool> filled;
    // Missing values dropped from the end.
    size_t padding = 0;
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
    bool ReadLine();
    // The first line that is neither blank nor a '#' or '%' comment.
    bool ReadSignificantLine();
    void ReadTsHeader();
    void ReadArffHeader();
    void CheckArffAttributes(const std::vector<Attribute>& attributes);
    void ParseTsLine(ArchiveRecord* record);
    void ParseArffRow(ArchiveRecord* record);
    void ParseDelimitedLine(ArchiveRecord* record);
    // Checks a record's number of dimensions against the file's and the
    // chosen one; returns the index of the chosen one.
    size_t CheckDimensions(size_t found);
    // A quoted label (.arff) has its escapes resolved; a plain one that is
    // '?' or NaN is missing.
    void SetLabel(std::string_view label, bool quoted, ArchiveRecord* record);
    // Reads tokens_ as the values of the record, with the missing-value rules.
    void TakeValues(ArchiveRecord* record);
    [[noreturn]] void Fail(const std::string& what, long long line = 0) const;

    std::string path_;
    ArchiveOptions options_;
    std::ifstream in_;
    std::string text_;  // the current line, without its line end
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
    std::vector<std::string_view> tokens_;
    std::vector<bool> missing_;
};

// The integer a label text stands for: one number as strtod reads it, with
// no fraction, in the range of int (`2`, `2.0`, `2.0000000e+00`).
bool IntegerLabel(std::string_view text, int* out);

// A whole file in memory: the series (of any lengths) and their labels.
struct ArchiveData {
    std::vector<std::vector<double>> series;
    std::vector<std::string> labels;
};

// Reads every record of a file with ArchiveReader's rules.
ArchiveData LoadArchive(const std::string& path, const ArchiveOptions& options = {});

}  // namespace kestrane

#endif
