// Reading the archive's file layouts: layout detection, the .ts and .arff
// headers, one record per data line, and the missing-value rules.
#include "io/archive_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "io/series_reader.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrane {

namespace {

// The bytes read from the file at a time.
constexpr size_t kChunkSize = 1 << 14;

// The four characters are listed here, so the result does not depend on the locale as isspace
// would.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Narrows the view and copies nothing: the result points into the same storage as s, and a text of
// blanks alone gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only A to Z are folded, byte by byte, so letters outside ASCII match only when their bytes are
// the same.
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
    // s is a copy of the caller's view, so a caller may pass the same variable as the text and as
    // *rest, as the loops over class labels do. An empty or blank s gives an empty word and an
    // empty rest.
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
        // A backslash is dropped and the character after it taken as it is, so \' gives a quote
        // and \n gives the letter n. A lone backslash at the very end stays.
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

// The fields of an .arff line, split at the commas outside quotes, one at a
// time.
class Fields {
  public:
    explicit Fields(std::string_view s) : s_(s) {}
    // The next field; false after the last, or when a quote is not closed or
    // text follows a closing quote (then broken()).
    bool Next(Field* field) {
        // Separate from at_ because a line that ends in a comma still has one empty field to give:
        // "a," yields "a" and then an empty field, and an empty line yields one empty field.
        if (done_) return false;
        size_t i = at_;
        const size_t n = s_.size();
        while (i < n && IsBlank(s_[i]))
            i++;
        if (i < n && (s_[i] == '\'' || s_[i] == '"')) {
            const char quote = s_[i++];
            const size_t start = i;
            // An escaped character is stepped over together with its backslash, so \' does not end
            // the field. The test of i + 1 keeps i from passing n when the backslash is the last
            // character.
            while (i < n && s_[i] != quote)
                i += (s_[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i >= n) return Break();
            *field = {s_.substr(start, i - start), true};
            i++;
            while (i < n && IsBlank(s_[i]))
                i++;
            if (i < n && s_[i] != ',') return Break();
        } else {
            const size_t start = i;
            while (i < n && s_[i] != ',')
                i++;
            *field = {Trim(s_.substr(start, i - start)), false};
        }
        // Here i stands either on a comma or at the end of the text; only a comma promises another
        // field.
        done_ = i >= n;
        at_ = i + 1;  // past the comma
        return true;
    }
    bool broken() const { return broken_; }

  private:
    bool Break() {
        // Setting done_ as well makes later calls return false at once, so a loop over Next ends
        // and broken() tells the two kinds of end apart.
        done_ = broken_ = true;
        return false;
    }

    // A view, not a copy: the line has to outlive this object. The fields handed out point into it
    // too, which lets TakeValues move their texts within the line.
    std::string_view s_;
    size_t at_ = 0;
    bool done_ = false;
    bool broken_ = false;
};

// Splits s into its fields; false when a quote is not closed or text follows
// a closing quote.
bool SplitFields(std::string_view s, std::vector<Field>* out) {
    out->clear();
    Fields fields(s);
    Field field;
    while (fields.Next(&field))
        out->push_back(field);
    return !fields.broken();
}

// The number of pieces s splits into at every separator.
size_t CountPieces(std::string_view s, std::string_view separator) {
    // One more than the separators found, so an empty s counts as one piece. Callers for which an
    // empty part means no values have to test for that themselves.
    size_t count = 1;
    for (size_t at = s.find(separator); at != std::string_view::npos;
         at = s.find(separator, at + separator.size())) {
        count++;
    }
    return count;
}

// The first piece of *rest up to a separator, trimmed; *rest becomes what
// follows the separator (empty after the last piece).
std::string_view NextPiece(std::string_view* rest, std::string_view separator) {
    // With no separator left, at is npos and the substr below takes all that remains. The caller
    // has to know the number of pieces from CountPieces, since an empty rest can also be a last,
    // empty piece.
    const size_t at = rest->find(separator);
    const std::string_view piece = Trim(rest->substr(0, at));
    *rest = at == std::string_view::npos ? std::string_view() : rest->substr(at + separator.size());
    return piece;
}

// A data label and one the header declares name the same class: the same
// text but for letter case (the archive's loaders lower-case it), or the same
// number.
bool SameLabel(std::string_view a, std::string_view b) {
    // The text is compared first, so labels that are no numbers can match as well. Failing that,
    // "1" and "1.0" match through their values, while two NaNs do not, since NaN is unequal to
    // itself.
    if (EqualsNoCase(a, b)) return true;
    double x = 0, y = 0;
    return ParseNumberToken(a.data(), a.size(), &x) && ParseNumberToken(b.data(), b.size(), &y) &&
           x == y;
}

}  // namespace

// What the header reader keeps of one @attribute line. The default kind, kNumeric, also serves as
// "none found" for the misplaced attribute, and a line of 0 makes Fail report the current line.
struct ArchiveReader::Attribute {
    enum Kind { kNumeric, kNominal, kRelational };
    Kind kind = kNumeric;
    std::string name;
    std::vector<std::string> values;  // of a nominal attribute
    long long line = 0;
};

// The value texts of a line, one at a time, as views into it: the pieces
// between commas, trimmed (.ts, a dimension of a relational .arff row), the
// runs between separators (delimited lines), or .arff fields. The texts of
// the values taken may be moved over what lies before the token last given.
class ArchiveReader::Tokens {
  public:
    enum Kind { kPieces, kRuns, kFields };
    // At most limit tokens of s.
    Tokens(Kind kind, std::string_view s, size_t limit = std::string_view::npos)
        : kind_(kind), s_(s), fields_(s), left_(limit) {}

    bool Next(std::string_view* token) {
        // The limit lets a caller stop before a trailing field, such as the label of an .arff row,
        // or ask for no tokens where an empty text would otherwise give one empty piece.
        if (left_ == 0) return false;
        switch (kind_) {
            case kPieces: {
                // at_ may equal the size, which is the empty piece after a trailing comma: "1,2,"
                // gives "1", "2" and an empty token, which TakeValues then refuses. After the last
                // piece at_ is size + 1 and the tokens end.
                if (at_ > s_.size()) return false;
                const size_t end = std::min(s_.find(',', at_), s_.size());
                *token = Trim(s_.substr(at_, end - at_));
                at_ = end + 1;
                break;
            }
            case kRuns: {
                // Separators in a row are skipped together, so this kind gives no empty tokens,
                // unlike kPieces.
                while (at_ < s_.size() && IsSeriesSeparator(s_[at_]))
                    at_++;
                if (at_ == s_.size()) return false;
                const size_t start = at_;
                while (at_ < s_.size() && !IsSeriesSeparator(s_[at_]))
                    at_++;
                *token = s_.substr(start, at_ - start);
                break;
            }
            case kFields: {
                Field field;
                if (!fields_.Next(&field)) return false;
                *token = field.text;
                break;
            }
        }
        left_--;
        return true;
    }

  private:
    Kind kind_;
    std::string_view s_;
    Fields fields_;
    size_t left_;
    size_t at_ = 0;
};

// Reuses the capacity already held. The self test matters: without it size_ = 0 would empty the
// source before it is copied.
LineBuffer& LineBuffer::operator=(const LineBuffer& other) {
    if (this != &other) {
        size_ = 0;
        Append(other.data_, other.size_);
    }
    return *this;
}

// Grows at least twofold, so a line appended chunk by chunk costs time linear in its length.
// Shrinking only lowers size_ and keeps the memory. Growth may move the bytes, which ends every
// view or pointer into them, and the added bytes are not initialised.
void LineBuffer::Resize(size_t n) {
    if (n > capacity_) {
        const size_t capacity = std::max(n, 2 * capacity_);
        char* grown = static_cast<char*>(std::realloc(data_, capacity));
        // A failed realloc leaves the old block alone, and data_ has not been overwritten yet, so
        // the buffer still holds its former content when the exception leaves.
        if (grown == nullptr) throw std::bad_alloc();
        data_ = grown;
        capacity_ = capacity;
    }
    size_ = n;
}

void LineBuffer::Append(const char* bytes, size_t n) {
    // Nothing to copy, and data_ or bytes may then be null, which memcpy does not allow even for a
    // length of 0. The bytes must not lie in this buffer, since Resize may move it.
    if (n == 0) return;
    const size_t at = size_;
    Resize(size_ + n);
    std::memcpy(data_ + at, bytes, n);
}

// Drops the first n bytes; n must not exceed size_, or the length left would wrap around. The
// ranges overlap, hence memmove.
void LineBuffer::Erase(size_t n) {
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
}

// Exchanges the storage without copying bytes, so a view into one buffer stays valid but now
// belongs to the other.
void LineBuffer::Swap(LineBuffer* other) {
    std::swap(data_, other->data_);
    std::swap(size_, other->size_);
    std::swap(capacity_, other->capacity_);
}

// The texts stand in one buffer with a single blank between them. For the last one find returns
// npos, and substr cuts the huge length down to what is left.
std::string_view ValueTexts::Text(size_t at) const {
    const std::string_view texts = buffer_.view();
    return texts.substr(at, texts.find(' ', at) - at);
}

// Only the offset of every kStride-th text is stored; the rest are reached by stepping on from the
// nearest one before, at most kStride - 1 steps. i must be below size_.
size_t ValueTexts::Start(size_t i) const {
    size_t at = starts_[i / kStride];
    for (size_t k = i % kStride; k > 0; k--)
        at = After(at);
    return at;
}

std::string ValueTexts::operator[](size_t i) const {
    return std::string(Text(Start(i)));
}

// For the texts "1 2 3" with two values in the first channel and one in the second, channel 0 runs
// from 0 to Start(2) - 1 = 3, which is "1 2", and channel 1 is "3".
std::string_view ValueTexts::channel(size_t c) const {
    const size_t begin = channel_begin(c);
    const size_t end = ends_[c];
    // An empty channel has no first text; Start(begin) would give the next channel's text or run
    // past the index.
    if (begin == end) return std::string_view();
    const size_t from = Start(begin);
    // Up to the blank before the next channel's first text.
    const size_t to = end < size_ ? Start(end) - 1 : buffer_.size();
    return buffer_.view().substr(from, to - from);
}

std::vector<double> ArchiveRecord::ChannelValues(size_t c) const {
    // The numbers are kept only when the options ask for them; without this test the ranges from
    // texts would reach past an empty vector.
    if (values.empty()) return {};
    const auto at = [this](size_t i) { return values.begin() + static_cast<std::ptrdiff_t>(i); };
    return std::vector<double>(at(texts.channel_begin(c)), at(texts.channel_end(c)));
}

ValueTexts::operator std::vector<std::string>() const {
    std::vector<std::string> texts;
    for (size_t i = 0, at = 0; i < size_; i++, at = After(at))
        texts.emplace_back(Text(at));
    return texts;
}

// Compares the texts as written, not their values: "1.0" and "1" differ. It builds a copy of every
// text, so it is no call for a hot loop.
bool ValueTexts::operator==(const std::vector<std::string>& texts) const {
    return std::vector<std::string>(*this) == texts;
}

// Rebuilds the stored offsets by walking over all the texts; needed whenever their lengths have
// changed, as after FillGaps. ends_ counts values, not bytes, and needs no such update.
void ValueTexts::Index() {
    starts_.clear();
    for (size_t i = 0, at = 0; i < size_; i++, at = After(at)) {
        if (i % kStride == 0) starts_.push_back(at);
    }
}

const char* LayoutName(ArchiveLayout layout) {
    switch (layout) {
        case ArchiveLayout::kTs:
            return ".ts";
        case ArchiveLayout::kArff:
            return ".arff";
        case ArchiveLayout::kDelimited:
            // Leaves the switch for the return below, so that a value outside the enumeration gets
            // a name too and a new layout draws a compiler warning where those are on.
            break;
    }
    return "delimited";
}

bool IntegerLabel(std::string_view text, int* out) {
    double v = 0;
    if (!ParseNumberToken(text.data(), text.size(), &v)) return false;
    // The finite test comes first because infinity equals its own trunc. A whole number written
    // with a fraction of zero passes, 2.5 does not.
    if (!std::isfinite(v) || v != std::trunc(v)) return false;
    return LabelToInt(v, out);
}

ArchiveReader::ArchiveReader(const std::string& path, const ArchiveOptions& options)
    : path_(path), options_(options) {
    if (!OpenInputFile(path.c_str(), &in_)) {
        throw Error(kArchiveUnreadable,
                    "Error!! Input file " + Escaped(path) + " can't be opened.\n");
    }
    // The first line that is neither blank nor a comment decides the layout: @relation means
    // .arff, any other word starting with @ means .ts, and everything else is delimited numbers.
    if (!ReadSignificantLine()) {
        throw Error(kArchiveMalformed,
                    "Error!! Input file " + Escaped(path) + " holds no series.\n");
    }
    std::string_view rest;
    const std::string_view first = FirstWord(text_.view(), &rest);
    if (first.empty() || first[0] != '@') {
        layout_ = ArchiveLayout::kDelimited;
        dimensions_ = 1;
        // In a delimited file this line is already the first record. It stays in text_, and the
        // flag tells Next to take it from there before reading on.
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
    // A caller passes a line when the fault lies earlier than the line just read, such as an
    // attribute found wrong only at @data. The function always throws, so code after a call relies
    // on the condition having been ruled out.
    if (line == 0) line = line_;
    throw Error(kArchiveMalformed,
                "Error!! Input file " + Escaped(path_) + " line " + std::to_string(line) + ": " +
                    Escaped(what) + ".\n",
                line);
}

bool ArchiveReader::ReadLine(LineBuffer* line) {
    // Appends stretches of chunk_ until a line feed, so a line may span any number of chunks. What
    // is left of the chunk stays between chunk_at_ and chunk_end_ for the next call.
    line->Resize(0);
    bool read = false;  // a byte of the line, or its end
    for (;;) {
        if (chunk_at_ == chunk_end_) {
            chunk_.resize(kChunkSize);
            in_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
            // Reaching the end of the file sets the eof and fail bits, not the bad bit, so a short
            // last chunk is no error.
            if (in_.bad()) {
                throw Error(kArchiveUnreadable,
                            "Error!! Input file " + Escaped(path_) + " can't be read.\n");
            }
            chunk_at_ = 0;
            chunk_end_ = static_cast<size_t>(in_.gcount());
            if (chunk_end_ == 0) break;  // the file's end
        }
        const char* from = chunk_.data() + chunk_at_;
        const size_t left = chunk_end_ - chunk_at_;
        const char* end = static_cast<const char*>(std::memchr(from, '\n', left));
        const size_t taken = end != nullptr ? static_cast<size_t>(end - from) : left;
        line->Append(from, taken);
        chunk_at_ += taken;
        // Set for an empty line too, since finding its line feed counts as reading. A last line
        // without a line feed is also returned; only a call that finds no byte at all gives false.
        read = true;
        if (end != nullptr) {
            chunk_at_++;
            break;
        }
    }
    if (!read) return false;
    line_++;
    if (line->size() > 0 && line->view().back() == '\r') line->Resize(line->size() - 1);
    // A UTF-8 byte order mark at the start would otherwise hide the @ of the first header tag or
    // become part of the first label.
    if (line_ == 1 && line->view().compare(0, 3, "\xEF\xBB\xBF") == 0) line->Erase(3);
    return true;
}

bool ArchiveReader::ReadSignificantLine() {
    // The line is left untrimmed in text_, and views into it hold until the next read. Callers may
    // count on at least one non-blank character in it.
    while (ReadLine(&text_)) {
        const std::string_view s = Trim(text_.view());
        if (!s.empty() && s[0] != '#' && s[0] != '%') return true;
    }
    return false;
}

// ---- .ts -------------------------------------------------------------------------

void ArchiveReader::ReadTsHeader() {
    // The first header line is already in text_, so the loop handles a line first and reads the
    // next at its bottom. On @data it returns without reading further, which leaves the first
    // record for Next.
    bool class_labels = false;
    bool univariate = false;
    for (;;) {
        std::string_view value;
        const std::string_view word = FirstWord(text_.view(), &value);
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
            // A repeated tag replaces the earlier list. With no names after "true" the list stays
            // empty, and SetLabel then accepts any label.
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
            // The same conflict is tested here and under @univariate, because the two tags may
            // come in either order.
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
            // The value is only checked to be true or false; the records themselves show what is
            // missing and how long they are.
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
    const std::string_view s = record->texts.buffer_.view();
    // The last colon divides values and label, the earlier ones divide dimensions: "1,2:3,4:a" has
    // the label "a" and two dimensions of two values.
    const size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) Fail("expected the values, a ':' and the label");
    // The label is copied into the record before any value is taken, because TakeValues writes
    // over the front of this same line.
    SetLabel(Trim(s.substr(colon + 1)), false, record);
    std::string_view dimensions = s.substr(0, colon);
    const size_t found = CountPieces(dimensions, ":");
    const size_t chosen = CheckDimensions(found);
    const bool all = options_.dimension == kAllDimensions;
    StartValues(record);
    for (size_t d = 0; d < found; d++) {
        // Called for skipped dimensions as well, since it is what moves on to the next one.
        const std::string_view part = NextPiece(&dimensions, ":");
        if (!all && d != chosen) continue;
        // An empty dimension gets a limit of 0 and becomes a channel without values; split at
        // commas it would give one empty token and fail.
        Tokens tokens(Tokens::kPieces, part, part.empty() ? 0 : std::string_view::npos);
        TakeValues(&tokens, all && found > 1 ? d + 1 : 0, record);
    }
    FinishValues(record);
}

// ---- .arff ------------------------------------------------------------------------

void ArchiveReader::ReadArffHeader() {
    // Of the attributes outside a relational one, only the last and the first
    // non-numeric one before it are kept: a long series has one per point.
    size_t count = 0;
    // For the attributes numeric a, nominal b, numeric c and a nominal class, b moves into
    // misplaced when c arrives, and last ends as the class. CheckArffAttributes then refuses b by
    // its own name and line.
    Attribute last, misplaced;
    bool inside = false;  // within a relational attribute
    std::vector<Field> fields;
    for (;;) {
        // Reading comes first here, unlike in ReadTsHeader, because the @relation line in text_
        // has already been dealt with.
        if (!ReadSignificantLine()) Fail("the file ends before @data");
        std::string_view rest;
        const std::string_view keyword = FirstWord(text_.view(), &rest);
        if (EqualsNoCase(keyword, "@data")) {
            if (inside) Fail("@data before the @end of the relational attribute");
            CheckArffAttributes(count, last, misplaced);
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
        // Tested on rest rather than on type, since FirstWord cuts "{a, b}" at the blank.
        if (rest[0] == '{') {
            // rest is trimmed, so its last character must be the brace. A lone "{" fails here too,
            // which keeps size() - 2 below from wrapping around.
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
            // Attributes inside a relational one give the number of values per dimension and do
            // not enter count.
            arff_width_++;
            continue;
        }
        inside = a.kind == Attribute::kRelational;
        // Runs when a further attribute shows that last was not the final one. The kNumeric test
        // on misplaced keeps the first such attribute and ignores later ones.
        if (count > 0 && misplaced.kind == Attribute::kNumeric &&
            last.kind != Attribute::kNumeric) {
            misplaced = std::move(last);
        }
        last = std::move(a);
        count++;
    }
}

void ArchiveReader::CheckArffAttributes(size_t count, const Attribute& label,
                                        const Attribute& misplaced) {
    if (count < 2) {
        Fail(
            "the header declares no series before @data: expected attributes of the values, "
            "then the class attribute");
    }
    if (label.kind == Attribute::kRelational) {
        Fail("the last attribute is the class: it must be nominal {...} or numeric", label.line);
    }
    // A numeric class has no value list, so declared_labels_ ends up empty and SetLabel accepts
    // any label; ParseArffRow checks instead that it is a number.
    numeric_class_ = label.kind == Attribute::kNumeric;
    declared_labels_ = label.values;
    if (misplaced.kind == Attribute::kNominal) {
        Fail("attribute " + Quoted(misplaced.name) +
                 " is nominal; only the last attribute, the class, may be",
             misplaced.line);
    }
    if (misplaced.kind == Attribute::kRelational) {
        if (count != 2) {
            Fail("a relational attribute must be the only attribute before the class",
                 misplaced.line);
        }
        // arff_width_ already holds the count of the inner attributes. How many dimensions there
        // are is not in the header, so dimensions_ is settled by the first row.
        relational_ = true;
        return;
    }
    arff_width_ = count - 1;
    dimensions_ = 1;
}

void ArchiveReader::ParseArffRow(ArchiveRecord* record) {
    const std::string_view s = Trim(record->texts.buffer_.view());
    if (s[0] == '{') Fail("sparse rows ({index value, ...}) are not supported");
    // The fields are counted and the label taken first; the values are read
    // on a second pass.
    Fields fields(s);
    Field first, label;
    size_t count = 0;
    while (fields.Next(&label)) {
        // After the loop label holds the last field, because a call that finds no further field
        // leaves *field alone.
        if (count++ == 0) first = label;
    }
    if (fields.broken()) Fail("a quoted field is not closed, or text follows its closing quote");
    const size_t expected = relational_ ? 2 : arff_width_ + 1;
    if (count != expected) {
        Fail("the row holds " + std::to_string(count) + " fields, the attributes declare " +
             std::to_string(expected));
    }
    // Copied out before the second pass, which moves the value texts over the front of the line.
    SetLabel(label.text, label.quoted, record);
    double number = 0;
    if (numeric_class_ && !ParseNumberToken(record->label.data(), record->label.size(), &number)) {
        Fail("the class attribute is numeric, but the label " + Quoted(record->label) +
             " is not a number");
    }
    StartValues(record);
    if (relational_) {
        // The dimensions stand in one quoted field, split by a written "\n".
        std::string_view dimensions = first.text;
        // The separator is a backslash and the letter n, two characters, not a line feed. It can
        // be found because Fields leaves escapes unresolved.
        const size_t found = CountPieces(dimensions, "\\n");
        const size_t chosen = CheckDimensions(found);
        const bool all = options_.dimension == kAllDimensions;
        for (size_t d = 0; d < found; d++) {
            const std::string_view part = NextPiece(&dimensions, "\\n");
            if (!all && d != chosen) continue;
            const size_t values = CountPieces(part, ",");
            if (values != arff_width_) {
                Fail("dimension " + std::to_string(d + 1) + " holds " + std::to_string(values) +
                     " values, the relational attribute declares " + std::to_string(arff_width_));
            }
            Tokens tokens(Tokens::kPieces, part);
            TakeValues(&tokens, all && found > 1 ? d + 1 : 0, record);
        }
    } else {
        CheckDimensions(1);
        // The limit of count - 1 stops before the label, the last field.
        Tokens tokens(Tokens::kFields, s, count - 1);
        TakeValues(&tokens, 0, record);
    }
    FinishValues(record);
}

// ---- Delimited number lines ---------------------------------------------------------

void ArchiveReader::ParseDelimitedLine(ArchiveRecord* record) {
    Tokens tokens(Tokens::kRuns, record->texts.buffer_.view());
    std::string_view label;
    // Takes the label off the front, so the same tokens object goes on with the values.
    tokens.Next(&label);  // a line of separators only is skipped before
    CheckDimensions(1);
    SetLabel(label, false, record);
    StartValues(record);
    TakeValues(&tokens, 0, record);
    FinishValues(record);
}

// ---- Every layout -------------------------------------------------------------------

bool ArchiveReader::Next(ArchiveRecord* record) {
    // The line is read straight into the record's buffer, where the parsers then pack the value
    // texts, so a record used again keeps its memory. Views from the record before do not survive
    // the call.
    LineBuffer& line = record->texts.buffer_;
    for (;;) {
        if (pending_) {
            pending_ = false;
            line.Swap(&text_);
        } else if (!ReadLine(&line)) {
            if (records_ == 0) {
                throw Error(kArchiveMalformed,
                            "Error!! Input file " + Escaped(path_) + " holds no series.\n");
            }
            return false;
        }
        const std::string_view s = Trim(line.view());
        // Each continue in this loop goes on to the next line without counting a record; a break
        // in the switch leads to the count below.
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

// Checks a record's dimension count against the file's and gives the index, from 0, of the one to
// read: --dim 3 gives 2. When all are wanted it gives 0, which the callers ignore.
size_t ArchiveReader::CheckDimensions(size_t found) {
    const size_t known = static_cast<size_t>(dimensions_);
    if (known == 0) {
        // The header left the count open, so the first record sets it and later ones must agree.
        // The cap is the largest int, so that the cast cannot overflow.
        dimensions_ = static_cast<int>(std::min<size_t>(found, 2147483647));
    } else if (found != known) {
        Fail("the line holds " + std::to_string(found) + " dimensions, the file's series " +
             std::to_string(known));
    }
    const int d = dimensions_;
    if (options_.dimension == kAllDimensions) return 0;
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
    // Quotes make a difference: a plain ? is a missing label, a quoted one is a label of that
    // text.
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
    // The index of the declared label in header order, or -1 when the header declares none. The
    // first match wins if two declared labels name the same class.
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

// Resets the record's values and the reader's gaps_ and texts_end_. It leaves the buffer alone,
// which still holds the line to be parsed. It must run once per record, before the first
// TakeValues, as channels are added one after another.
void ArchiveReader::StartValues(ArchiveRecord* record) {
    ValueTexts& texts = record->texts;
    texts.size_ = 0;
    texts.starts_.clear();
    texts.ends_.clear();
    record->values.clear();
    record->padding = 0;
    record->channel_padding.clear();
    gaps_.clear();
    texts_end_ = 0;
}

// Reads one channel and packs its texts at the front of the line, one blank apart. After a label,
// "7,1.5,?,3" becomes "1.5 ? 3" in the same bytes. Each call goes on from texts.size_ and
// texts_end_, where the channel before stopped.
void ArchiveReader::TakeValues(Tokens* tokens, size_t dimension, ArchiveRecord* record) {
    ValueTexts& texts = record->texts;
    // Held through the whole loop, as are the views in tokens; nothing here may resize the buffer,
    // which could move it.
    char* const line = texts.buffer_.data();
    std::vector<double>& values = record->values;
    // The counts run over every channel, from the values the channels
    // before kept.
    const size_t first = texts.size_;    // this channel's first value
    size_t count = first;                // values read
    size_t n = first;                    // values up to the last present one
    size_t end = texts_end_;             // where the texts moved to the front end
    size_t kept = texts_end_;            // where the first n of them end
    size_t missing = std::string::npos;  // the first missing value
    std::string missing_text;
    Gap gap;          // the missing values since the last present one
    double last = 0;  // the last present value
    const std::string in = dimension == 0 ? "" : "dimension " + std::to_string(dimension) + ", ";
    std::string_view t;
    while (tokens->Next(&t)) {
        auto at = [&]() { return in + "value " + std::to_string(count - first + 1); };
        double v = 0;
        if (t.empty()) Fail(at() + " is empty");
        if (t == "?") {
            v = std::nan("");
        } else if (!ParseNumberToken(t.data(), t.size(), &v)) {
            Fail(at() + ", " + Quoted(t) + ", is not a number");
        } else if (!std::isnan(v) && !(std::fabs(v) < kLargestMagnitude)) {
            Fail(at() + ", " + Quoted(t) + ", is infinite or of magnitude 1e154 or more");
        }
        // Every token lies past the texts before it (of this channel and
        // those before) and a separator, so the text moves only over what
        // has been read.
        const size_t start = count == 0 ? 0 : end + 1;
        if (count > 0) line[end] = ' ';
        // Source and target may overlap when the text moves by less than its own length, so
        // memmove is needed.
        if (t.data() != line + start) std::memmove(line + start, t.data(), t.size());
        end = start + t.size();
        if (count % ValueTexts::kStride == 0) texts.starts_.push_back(start);
        if (options_.numbers) values.push_back(v);
        if (std::isnan(v)) {
            if (missing == std::string::npos) {
                missing = count;
                missing_text.assign(line + start, t.size());
            }
            if (gap.count == 0) {
                gap.first = count;
                gap.begin = start;
            }
            gap.count++;
            gap.end = end;
        } else {
            if (gap.count > 0 && options_.fill_linear) {
                // n has not been advanced yet, so this asks whether the channel already had a
                // present value. Comparing with first rather than 0 keeps the filling from
                // reaching into the channel before.
                gap.has_before = n > first;
                gap.before = last;
                gap.after = v;
                // A gap is stored only once a present value follows it, so missing values at the
                // end never become gaps and stay padding.
                gaps_.push_back(gap);
            }
            gap.count = 0;
            last = v;
            n = count + 1;
            kept = end;
        }
        count++;
    }
    // Missing values at the end pad a shorter channel to the file's width;
    // every one before is inside it.
    if (missing < n && !options_.fill_linear) {
        Fail(in + "value " + std::to_string(missing - first + 1) + " is missing (" + missing_text +
             ") inside the series; --fill linear interpolates it");
    }
    // The values 1, 2, ?, ? give count 4 and n 2, a padding of 2. In 1, ?, 3, ? n is 3, so the
    // first ? lies inside the series and only the last one is padding.
    record->channel_padding.push_back(count - n);
    record->padding += count - n;
    // Drops the texts of the padding: the next channel writes over them, or FinishValues cuts them
    // off.
    texts_end_ = kept;
    texts.size_ = n;
    texts.ends_.push_back(n);
    // Removes the offsets stored for padding values. The count is n / kStride rounded up: with a
    // stride of 4, 9 values need the starts of 0, 4 and 8.
    texts.starts_.resize((n + ValueTexts::kStride - 1) / ValueTexts::kStride);
    if (options_.numbers) values.resize(n);
}

void ArchiveReader::FinishValues(ArchiveRecord* record) {
    // Cuts off what is left of the raw line. It has to come before FillGaps, which takes the
    // buffer's size as the end of the texts.
    record->texts.buffer_.Resize(texts_end_);
    record->filled.assign(record->texts.size_, false);
    if (!gaps_.empty()) FillGaps(record);
}

double ArchiveReader::Gap::Value(size_t j) const {
    // Between two present values their linear interpolation; before the
    // first present value, that value.
    if (!has_before) return after;
    // The neighbours sit at first - 1 and first + count. With 1 at index 1, a gap at 2 to 4 and 5
    // at index 5, j = 2 gives t = 1/4 and the value 2.
    const long long from = static_cast<long long>(first) - 1;
    const long long to = static_cast<long long>(first + count);
    const double t =
        static_cast<double>(static_cast<long long>(j) - from) / static_cast<double>(to - from);
    return before + (after - before) * t;
}

// Measures the filled texts first, then writes them. In "1 NaN 3" the mark of 3 bytes becomes "2":
// growth is -2, shift is 2 and the filled size 5. The tail stays at 5, "2" goes to 4, and the last
// move brings the 3 bytes from 4 down to 2, giving "1 2 3".
void ArchiveReader::FillGaps(ArchiveRecord* record) {
    // The filled texts replace the marks in place, from the end back, with
    // everything after the first gap moved right by `shift`: the most that
    // the texts before any place shrink by (a mark may be longer than its
    // value's text), so that nothing is written over what is still to move.
    LineBuffer& buffer = record->texts.buffer_;
    const size_t size = buffer.size();
    long long growth = 0;
    long long shift = 0;
    for (Gap& g : gaps_) {
        g.length = g.count - 1;  // the blanks between
        for (size_t j = g.first; j < g.first + g.count; j++) {
            const double v = g.Value(j);
            // Counts the bytes that the loop below will write. Both passes must make the same text
            // from the same value, or the places would no longer fit together.
            g.length += ShortestText(v).size();
            if (options_.numbers) record->values[j] = v;
            record->filled[j] = true;
        }
        growth += static_cast<long long>(g.length) - static_cast<long long>(g.end - g.begin);
        // Growth is taken after each gap, not just at the end, because an early shrinking can be
        // hidden by later growth.
        shift = std::max(shift, -growth);
    }
    const size_t filled_size = static_cast<size_t>(static_cast<long long>(size) + growth);
    const size_t moved = static_cast<size_t>(shift);
    buffer.Resize(std::max(size, moved + filled_size));
    // Taken after Resize, which may have moved the storage.
    char* const data = buffer.data();
    size_t from = size;  // the end of what is still to move
    size_t to = moved + filled_size;
    for (auto g = gaps_.rbegin(); g != gaps_.rend(); ++g) {
        // First the stretch after this gap, with its leading blank, goes to its place; then the
        // gap's values are written before it, last one first.
        to -= from - g->end;
        std::memmove(data + to, data + g->end, from - g->end);
        for (size_t j = g->first + g->count; j-- > g->first;) {
            const std::string text = ShortestText(g->Value(j));
            to -= text.size();
            std::memcpy(data + to, text.data(), text.size());
            // Only the blanks between the gap's own values are written here; those around it
            // belong to the neighbouring stretches.
            if (j > g->first) data[--to] = ' ';
        }
        from = g->begin;
    }
    // What precedes the first gap stays; what follows it moves back.
    std::memmove(data + from, data + to, filled_size - from);
    buffer.Resize(filled_size);
    // The offsets stored while reading are wrong for texts behind the first gap once lengths have
    // changed.
    record->texts.Index();
}

// Reads the whole file into memory, with one record reused for every line. Series and labels share
// their index. With options.numbers off the channels come out empty, as ChannelValues has no
// numbers to give. An error in any line throws, and nothing is returned.
ArchiveData LoadArchive(const std::string& path, const ArchiveOptions& options) {
    ArchiveReader reader(path, options);
    ArchiveData data;
    ArchiveRecord record;
    while (reader.Next(&record)) {
        SeriesChannels channels(record.texts.channels());
        for (size_t c = 0; c < channels.size(); c++)
            channels[c] = record.ChannelValues(c);
        data.series.push_back(std::move(channels));
        data.labels.push_back(record.label);
    }
    return data;
}

}  // namespace kestrane
