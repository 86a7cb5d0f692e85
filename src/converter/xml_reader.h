#pragma once
// A thin pull-event view over libxml2's text reader, as the DOCX and XLSX converters need it:
// start tags (an empty element is one start event flagged empty, with no end event), end
// tags, text, and the end of input or an error. CDATA, comments, processing instructions,
// the declaration and the doctype are skipped. Nothing is fetched from the network and
// no external entity or DTD is loaded.

#include <memory>
#include <string>
#include <string_view>

struct _xmlTextReader;
struct _xmlError;

namespace quillora {

// The local part of a qualified XML name: what follows the first ':', or the whole name.
std::string_view local_name_vec(std::string_view qualified);

class XmlReader {
 public:
  enum class Event { Start, End, Text, Eof, Error };

  // `xml` must be valid UTF-8 and outlive the reader.
  explicit XmlReader(std::string_view xml);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Advances to the next event. After Eof or Error every further call returns the same.
  Event next();

  // Start and End: the element's local name. Text: empty.
  std::string_view local_name() const;
  // Start: whether the element was written self-closing.
  bool is_empty_element() const;
  // Text: the entity-decoded character data.
  std::string_view text() const;

  // Start: calls f(local_name, value) for every attribute of the element.
  template <class F>
  void for_each_attribute(F&& f) {
    while (move_to_next_attribute()) f(local_name_vec(current_name()), current_value());
    move_to_element();
  }

  // Error: a one-line description with the line number. Where libxml2 cannot resume after
  // an error it stops, and the nodes it had parsed in the same input chunk (at most a few
  // hundred bytes before the fault) are not delivered.
  const std::string& error() const { return error_; }

 private:
  struct ReaderFree {
    void operator()(_xmlTextReader* reader) const;
  };
  bool move_to_next_attribute();
  void move_to_element();
  std::string_view current_name() const;
  std::string_view current_value() const;
  static void on_error(void* self, _xmlError* error);

  class QuietGenericErrors {
   public:
    QuietGenericErrors();
    ~QuietGenericErrors();
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

   private:
    void (*handler_)(void*, const char*, ...);
    void* context_;
  };

  QuietGenericErrors quiet_;  // first in, last out: covers the reader's whole life
  std::unique_ptr<_xmlTextReader, ReaderFree> reader_;
  Event last_ = Event::Eof;
  bool finished_ = false;
  std::string error_;
  bool error_is_fatal_ = false;
};

}  // namespace quillora
