// Reading the archive's file layouts: layout detection, the .ts and .arff
// headers, one record per data line, and the missing-value rules.
#include "io/archive_reader.h"

#include <algorithm>
#include <cmath>

#include "io/series_reader.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrane {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// The first blank-separated word of s; *rest is what follows it, trimmed.
std::string_view FirstWord(std::string_view s, std::string_view* rest) {
    s = Trim(s);
    size_t end = 0;
    while (end < s.size() && !IsBlank(s[end]))
        end++;
    *rest = Trim(s.substr(end));
    return s.substr(0, end);
}

// A text as an error message quotes it, cut short when long.
std::string Quoted(std::string_view text) {
    const size_t kShown = 40;
    if (text.size() <= kShown) return "'" + std::string(text) + "'";
    return "'" + std::string(text.substr(0, kShown)) + "...'";
}

// The text between a field's quotes with its backslash escapes resolved.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) i++;
        out += text[i];
    }
    return out;
}

// One comma-separated field of an .arff line: a quoted one without its
// quotes (escapes kept), a plain one trimmed.
struct Field {
    std::string_view text;
    bool quoted = false;
};

// Splits s at the commas outside quotes; false when a quote is not closed
// or text follows a closing quote.
bool SplitFields(std::string_view s, std::vector<Field>* out) {
    out->clear();
    size_t i = 0;
    const size_t n = s.size();
    for (;;) {
        while (i < n && IsBlank(s[i]))
            i++;
        if (i < n && (s[i] == '\'' || s[i] == '"')) {
            const char quote = s[i++];
            const size_t start = i;
            while (i < n && s[i] != quote)
                i += (s[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i >= n) return false;
            out->push_back({s.substr(start, i - start), true});
            i++;
            while (i < n && IsBlank(s[i]))
                i++;
            if (i < n && s[i] != ',') return false;
        } else {
            const size_t start = i;
            while (i < n && s[i] != ',')
                i++;
            out->push_back({Trim(s.substr(start, i - start)), false});
        }
        if (i >= n) return true;
        i++;  // the comma
    }
}

// Splits s at every separator into trimmed pieces.
void SplitAt(std::string_view s, std::string_view separator, std::vector<std::string_view>* out) {
    out->clear();
    for (;;) {
        const size_t at = s.find(separator);
        out->push_back(Trim(s.substr(0, at)));
        if (at == std::string_view::npos) return;
        s.remove_prefix(at + separator.size());
    }
}

// A data label and one the header declares name the same class: the same
// text but for letter case (the archive's loaders lower-case it), or the same
// number.
bool SameLabel(std::string_view a, std::string_view b) {
    if (EqualsNoCase(a, b)) return true;
    double x = 0, y = 0;
    return ParseNumberToken(a.data(), a.size(), &x) && ParseNumberToken(b.data(), b.size(), &y) &&
           x == y;
}

}  // namespace

struct ArchiveReader::Attribute {
    enum Kind { kNumeric, kNominal, kRelational };
    Kind kind = kNumeric;
    std::string name;
    std::vector<std::string> values;  // of a nominal attribute
    long long line = 0;
};

const char* LayoutName(ArchiveLayout layout) {
    switch (layout) {
        case ArchiveLayout::kTs:
            return ".ts";
        case ArchiveLayout::kArff:
            return ".arff";
        case ArchiveLayout::kDelimited:
            break;
    }
    return "delimited";
}

bool IntegerLabel(std::string_view text, int* out) {
    double v = 0;
    if (!ParseNumberToken(text.data(), text.size(), &v)) return false;
    if (!std::isfinite(v) || v != std::trunc(v)) return false;
    return LabelToInt(v, out);
}

ArchiveReader::ArchiveReader(const std::string& path, const ArchiveOptions& options)
    : path_(path), options_(options) {
    if (!OpenInputFile(path.c_str(), &in_)) {
        throw Error(kArchiveUnreadable,
                    "Error!! Input file " + Escaped(path) + " can't be opened.\n");
    }
    if (!ReadSignificantLine()) {
        throw Error(kArchiveMalformed,
                    "Error!! Input file " + Escaped(path) + " holds no series.\n");
    }
    std::string_view rest;
    const std::string_view first = FirstWord(text_, &rest);
    if (first.empty() || first[0] != '@') {
        layout_ = ArchiveLayout::kDelimited;
        dimensions_ = 1;
        pending_ = true;
    } else if (EqualsNoCase(first, "@relation")) {
        layout_ = ArchiveLayout::kArff;
        data_name_ = std::string(Trim(rest));
        if (data_name_.size() >= 2 && (data_name_[0] == '\'' || data_name_[0] == '"') &&
            data_name_.back() == data_name_[0]) {
            data_name_ = data_name_.substr(1, data_name_.size() - 2);
        }
        ReadArffHeader();
    } else {
        layout_ = ArchiveLayout::kTs;
        ReadTsHeader();
    }
}

void ArchiveReader::Fail(const std::string& what, long long line) const {
    if (line == 0) line = line_;
    throw Error(kArchiveMalformed,
                "Error!! Input file " + Escaped(path_) + " line " + std::to_string(line) + ": " +
                    Escaped(what) + ".\n",
                line);
}

bool ArchiveReader::ReadLine() {
    if (!std::getline(in_, text_)) {
        if (in_.bad()) {
            throw Error(kArchiveUnreadable,
                        "Error!! Input file " + Escaped(path_) + " can't be read.\n");
        }
        return false;
    }
    line_++;
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    if (line_ == 1 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3);
    return true;
}

bool ArchiveReader::ReadSignificantLine() {
    while (ReadLine()) {
        const std::string_view s = Trim(text_);
        if (!s.empty() && s[0] != '#' && s[0] != '%') return true;
    }
    return false;
}

// ---- .ts -------------------------------------------------------------------------

void ArchiveReader::ReadTsHeader() {
    bool class_labels = false;
    bool univariate = false;
    for (;;) {
        std::string_view value;
        const std::string_view word = FirstWord(text_, &value);
        if (word[0] != '@') Fail("expected a header tag (@name value), a comment or @data");
        const std::string_view tag = word.substr(1);
        const std::string shown = "@" + std::string(tag);
        // The value of a true/false tag.
        auto flag = [&]() {
            std::string_view more;
            const std::string_view v = FirstWord(value, &more);
            if (EqualsNoCase(v, "true")) return true;
            if (!EqualsNoCase(v, "false")) Fail(shown + " takes true or false, not " + Quoted(v));
            return false;
        };
        if (EqualsNoCase(tag, "data")) {
            if (!class_labels) {
                Fail("the header has no '@classLabel true' line: the series need class labels");
            }
            return;
        } else if (EqualsNoCase(tag, "timeStamps")) {
            if (flag()) {
                Fail(
                    "time-stamped values (@timeStamps true) are not supported; the values must "
                    "be plain numbers");
            }
        } else if (EqualsNoCase(tag, "classLabel")) {
            if (!flag()) Fail("the file has no class labels (@classLabel false)");
            class_labels = true;
            std::string_view labels;
            FirstWord(value, &labels);
            declared_labels_.clear();
            while (!labels.empty())
                declared_labels_.emplace_back(FirstWord(labels, &labels));
        } else if (EqualsNoCase(tag, "targetLabel")) {
            if (flag()) {
                Fail("the file holds regression targets (@targetLabel true), not class labels");
            }
        } else if (EqualsNoCase(tag, "dimension") || EqualsNoCase(tag, "dimensions")) {
            int n = 0;
            if (!IntegerLabel(value, &n) || n < 1) {
                Fail(shown + " takes a whole number from 1, not " + Quoted(value));
            }
            if (univariate && n != 1)
                Fail(shown + " " + std::to_string(n) + " after @univariate true");
            dimensions_ = n;
        } else if (EqualsNoCase(tag, "univariate")) {
            univariate = flag();
            if (univariate && dimensions_ > 1) {
                Fail("@univariate true after @dimensions " + std::to_string(dimensions_));
            }
            if (univariate) dimensions_ = 1;
        } else if (EqualsNoCase(tag, "missing") || EqualsNoCase(tag, "equalLength")) {
            flag();
        } else if (EqualsNoCase(tag, "problemName")) {
            data_name_ = std::string(Trim(value));
        }
        // Any other tag (@problemName, @seriesLength, ...) does not change
        // how the data reads.
        if (!ReadSignificantLine()) Fail("the file ends before @data");
    }
}

void ArchiveReader::ParseTsLine(ArchiveRecord* record) {
    const std::string_view s = text_;
    const size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) Fail("expected the values, a ':' and the label");
    SetLabel(Trim(s.substr(colon + 1)), false, record);
    SplitAt(s.substr(0, colon), ":", &tokens_);
    const size_t chosen = CheckDimensions(tokens_.size());
    const std::string_view part = tokens_[chosen];
    tokens_.clear();
    if (!part.empty()) SplitAt(part, ",", &tokens_);
    TakeValues(record);
}

// ---- .arff ------------------------------------------------------------------------

void ArchiveReader::ReadArffHeader() {
    std::vector<Attribute> attributes;
    bool inside = false;  // within a relational attribute
    std::vector<Field> fields;
    for (;;) {
        if (!ReadSignificantLine()) Fail("the file ends before @data");
        std::string_view rest;
        const std::string_view keyword = FirstWord(text_, &rest);
        if (EqualsNoCase(keyword, "@data")) {
            if (inside) Fail("@data before the @end of the relational attribute");
            CheckArffAttributes(attributes);
            return;
        }
        if (EqualsNoCase(keyword, "@end")) {
            if (!inside) Fail("@end without a relational attribute");
            inside = false;
            continue;
        }
        if (!EqualsNoCase(keyword, "@attribute")) Fail("expected @attribute, @end or @data");

        Attribute a;
        a.line = line_;
        // The name, quoted or a plain word, then the type.
        if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
            const size_t close = rest.find(rest[0], 1);
            if (close == std::string_view::npos) Fail("the attribute's name has no closing quote");
            a.name = std::string(rest.substr(1, close - 1));
            rest = Trim(rest.substr(close + 1));
        } else {
            a.name = std::string(FirstWord(rest, &rest));
        }
        if (rest.empty()) Fail("expected @attribute NAME TYPE");
        std::string_view more;
        const std::string_view type = FirstWord(rest, &more);
        if (rest[0] == '{') {
            if (rest.back() != '}') Fail("a nominal type {...} is not closed");
            if (!SplitFields(rest.substr(1, rest.size() - 2), &fields)) {
                Fail("a quote in the nominal type is not closed");
            }
            a.kind = Attribute::kNominal;
            for (const Field& f : fields)
                a.values.push_back(f.quoted ? Unescape(f.text) : std::string(f.text));
        } else if (EqualsNoCase(type, "numeric") || EqualsNoCase(type, "real") ||
                   EqualsNoCase(type, "integer")) {
            a.kind = Attribute::kNumeric;
        } else if (EqualsNoCase(type, "relational")) {
            a.kind = Attribute::kRelational;
        } else {
            Fail("attribute type " + Quoted(type) +
                 " is not supported: the series are numeric or relational attributes, the class "
                 "a nominal {...} or numeric one");
        }
        if (inside) {
            if (a.kind != Attribute::kNumeric) {
                Fail("the attributes of a relational attribute must be numeric");
            }
            arff_width_++;
            continue;
        }
        inside = a.kind == Attribute::kRelational;
        attributes.push_back(a);
    }
}

void ArchiveReader::CheckArffAttributes(const std::vector<Attribute>& attributes) {
    if (attributes.size() < 2) {
        Fail(
            "the header declares no series before @data: expected attributes of the values, "
            "then the class attribute");
    }
    const Attribute& label = attributes.back();
    if (label.kind == Attribute::kRelational) {
        Fail("the last attribute is the class: it must be nominal {...} or numeric", label.line);
    }
    numeric_class_ = label.kind == Attribute::kNumeric;
    declared_labels_ = label.values;
    for (size_t i = 0; i + 1 < attributes.size(); i++) {
        const Attribute& a = attributes[i];
        if (a.kind == Attribute::kNominal) {
            Fail("attribute " + Quoted(a.name) +
                     " is nominal; only the last attribute, the class, may be",
                 a.line);
        }
        if (a.kind == Attribute::kRelational) {
            if (attributes.size() != 2) {
                Fail("a relational attribute must be the only attribute before the class", a.line);
            }
            relational_ = true;
            return;
        }
    }
    arff_width_ = attributes.size() - 1;
    dimensions_ = 1;
}

void ArchiveReader::ParseArffRow(ArchiveRecord* record) {
    const std::string_view s = Trim(text_);
    if (s[0] == '{') Fail("sparse rows ({index value, ...}) are not supported");
    std::vector<Field> fields;
    if (!SplitFields(s, &fields)) {
        Fail("a quoted field is not closed, or text follows its closing quote");
    }
    const size_t expected = relational_ ? 2 : arff_width_ + 1;
    if (fields.size() != expected) {
        Fail("the row holds " + std::to_string(fields.size()) + " fields, the attributes declare " +
             std::to_string(expected));
    }
    const Field& label = fields.back();
    SetLabel(label.text, label.quoted, record);
    double number = 0;
    if (numeric_class_ && !ParseNumberToken(record->label.data(), record->label.size(), &number)) {
        Fail("the class attribute is numeric, but the label " + Quoted(record->label) +
             " is not a number");
    }
    if (relational_) {
        // The dimensions stand in one quoted field, split by a written "\n".
        SplitAt(fields[0].text, "\\n", &tokens_);
        const size_t chosen = CheckDimensions(tokens_.size());
        const std::string_view part = tokens_[chosen];
        SplitAt(part, ",", &tokens_);
        if (tokens_.size() != arff_width_) {
            Fail("dimension " + std::to_string(chosen + 1) + " holds " +
                 std::to_string(tokens_.size()) + " values, the relational attribute declares " +
                 std::to_string(arff_width_));
        }
    } else {
        CheckDimensions(1);
        tokens_.clear();
        for (size_t i = 0; i + 1 < fields.size(); i++)
            tokens_.push_back(fields[i].text);
    }
    TakeValues(record);
}

// ---- Delimited number lines ---------------------------------------------------------

void ArchiveReader::ParseDelimitedLine(ArchiveRecord* record) {
    const std::string_view s = text_;
    tokens_.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSeriesSeparator(s[i]))
            i++;
        const size_t start = i;
        while (i < s.size() && !IsSeriesSeparator(s[i]))
            i++;
        if (i > start) tokens_.push_back(s.substr(start, i - start));
    }
    CheckDimensions(1);
    SetLabel(tokens_[0], false, record);
    tokens_.erase(tokens_.begin());
    TakeValues(record);
}

// ---- Every layout -------------------------------------------------------------------

bool ArchiveReader::Next(ArchiveRecord* record) {
    for (;;) {
        if (pending_) {
            pending_ = false;
        } else if (!ReadLine()) {
            if (records_ == 0) {
                throw Error(kArchiveMalformed,
                            "Error!! Input file " + Escaped(path_) + " holds no series.\n");
            }
            return false;
        }
        const std::string_view s = Trim(text_);
        if (s.empty()) continue;
        record->line = line_;
        switch (layout_) {
            case ArchiveLayout::kTs:
                ParseTsLine(record);
                break;
            case ArchiveLayout::kArff:
                if (s[0] == '%') continue;
                ParseArffRow(record);
                break;
            case ArchiveLayout::kDelimited:
                if (s.find_first_not_of(" \t,\r\n") == std::string_view::npos) continue;
                ParseDelimitedLine(record);
                break;
        }
        records_++;
        return true;
    }
}

size_t ArchiveReader::CheckDimensions(size_t found) {
    const size_t known = static_cast<size_t>(dimensions_);
    if (known == 0) {
        dimensions_ = static_cast<int>(std::min<size_t>(found, 2147483647));
    } else if (found != known) {
        Fail("the line holds " + std::to_string(found) + " dimensions, the file's series " +
             std::to_string(known));
    }
    const int d = dimensions_;
    if (options_.dimension == 0) {
        if (d > 1) {
            Fail("the series have " + std::to_string(d) +
                 " dimensions: choose one (--dim K, K from 1 to " + std::to_string(d) + ")");
        }
        return 0;
    }
    if (options_.dimension > d) {
        Fail("there is no dimension " + std::to_string(options_.dimension) + ": the series have " +
             std::to_string(d));
    }
    return static_cast<size_t>(options_.dimension - 1);
}

void ArchiveReader::SetLabel(std::string_view label, bool quoted, ArchiveRecord* record) {
    if (label.empty()) Fail("the label is empty");
    double number = 0;
    if (!quoted && (label == "?" || (ParseNumberToken(label.data(), label.size(), &number) &&
                                     std::isnan(number)))) {
        Fail("the label is missing (" + std::string(label) + ")");
    }
    record->label = quoted ? Unescape(label) : std::string(label);
    if (record->label.find_first_of("\t\n") != std::string::npos) {
        Fail("the label " + Quoted(record->label) + " holds a tab or a line break");
    }
    // A label is written into label map files and messages as it is.
    if (HasControlCharacter(record->label)) {
        Fail("the label " + Quoted(record->label) + " holds a control character");
    }
    record->declared = -1;
    if (declared_labels_.empty()) return;
    for (size_t d = 0; d < declared_labels_.size(); d++) {
        if (SameLabel(declared_labels_[d], record->label)) {
            record->declared = static_cast<int>(d);
            return;
        }
    }
    Fail("the label " + Quoted(record->label) + " is not one the header declares");
}

void ArchiveReader::TakeValues(ArchiveRecord* record) {
    size_t n = tokens_.size();
    record->texts.resize(n);
    record->values.resize(n);
    missing_.assign(n, false);
    for (size_t i = 0; i < n; i++) {
        const std::string_view t = tokens_[i];
        auto at = [i]() { return "value " + std::to_string(i + 1); };
        double v = 0;
        if (t.empty()) Fail(at() + " is empty");
        if (t == "?") {
            v = std::nan("");
        } else if (!ParseNumberToken(t.data(), t.size(), &v)) {
            Fail(at() + ", " + Quoted(t) + ", is not a number");
        } else if (!std::isnan(v) && !(std::fabs(v) < kLargestMagnitude)) {
            Fail(at() + ", " + Quoted(t) + ", is infinite or of magnitude 1e154 or more");
        }
        missing_[i] = std::isnan(v);
        record->texts[i].assign(t.data(), t.size());
        record->values[i] = v;
    }
    // Missing values at the end pad a shorter series to the file's width.
    while (n > 0 && missing_[n - 1])
        n--;
    record->padding = tokens_.size() - n;
    record->texts.resize(n);
    record->values.resize(n);
    record->filled.assign(n, false);

    // Every missing value left is inside the series.
    long long before = -1;  // the present value before
    for (size_t i = 0; i < n; i++) {
        if (missing_[i]) {
            if (!options_.fill_linear) {
                Fail("value " + std::to_string(i + 1) + " is missing (" + record->texts[i] +
                     ") inside the series; --fill linear interpolates it");
            }
            continue;
        }
        const double b = record->values[i];
        for (size_t j = static_cast<size_t>(before + 1); j < i; j++) {
            double v = b;  // before the first present value: that value
            if (before >= 0) {
                const double a = record->values[before];
                const double t = static_cast<double>(static_cast<long long>(j) - before) /
                                 static_cast<double>(static_cast<long long>(i) - before);
                v = a + (b - a) * t;
            }
            record->values[j] = v;
            record->texts[j] = ShortestText(v);
            record->filled[j] = true;
        }
        before = static_cast<long long>(i);
    }
}

ArchiveData LoadArchive(const std::string& path, const ArchiveOptions& options) {
    ArchiveReader reader(path, options);
    ArchiveData data;
    ArchiveRecord record;
    while (reader.Next(&record)) {
        data.series.push_back(record.values);
        data.labels.push_back(record.label);
    }
    return data;
}

}  // namespace kestrane
