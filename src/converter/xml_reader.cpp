#include "xml_reader.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <mutex>

namespace quillora {

std::string_view local_name_vec(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

namespace {

std::string_view view(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

void ignore_generic_error(void*, const char*, ...) {}

}  // namespace

// libxml2 writes some diagnostics through its per-thread generic handler instead of the
// reader's; the converters log nothing, so that handler is silenced while a reader lives.
XmlReader::QuietGenericErrors::QuietGenericErrors()
    : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
  xmlSetGenericErrorFunc(nullptr, ignore_generic_error);
}

XmlReader::QuietGenericErrors::~QuietGenericErrors() {
  xmlSetGenericErrorFunc(context_, handler_);
}

void XmlReader::ReaderFree::operator()(_xmlTextReader* reader) const { xmlFreeTextReader(reader); }

XmlReader::XmlReader(std::string_view xml) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // Default parser settings apart from NONET: no entity substitution, no DTD loading, the
  // entity-amplification limits left on. The bytes were checked as UTF-8 already, so an
  // encoding declaration inside the part is not allowed to reinterpret them.
  reader_.reset(xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET));
  if (reader_) {
    xmlTextReaderSetStructuredErrorHandler(reader_.get(), &XmlReader::on_error, this);
  } else {
    finished_ = true;
    last_ = Event::Error;
    error_ = "cannot create the XML reader";
  }
}

XmlReader::~XmlReader() = default;

void XmlReader::on_error(void* self, xmlError* error) {
  auto* me = static_cast<XmlReader*>(self);
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  // The first fatal error is the one that stopped the parser; a plain error (an undeclared
  // namespace prefix, say) is kept only in case nothing fatal follows.
  const bool fatal = error->level >= XML_ERR_FATAL;
  if (me->error_is_fatal_ || (!fatal && !me->error_.empty())) return;
  std::string message = error->message != nullptr ? error->message : "malformed XML";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  me->error_ = "line " + std::to_string(error->line) + ": " + message;
  me->error_is_fatal_ = fatal;
}

XmlReader::Event XmlReader::next() {
  if (finished_) return last_;
  for (;;) {
    const int rc = xmlTextReaderRead(reader_.get());
    if (rc != 1) {
      finished_ = true;
      if (rc < 0 || error_is_fatal_) {
        if (error_.empty()) error_ = "malformed XML";
        return last_ = Event::Error;
      }
      return last_ = Event::Eof;
    }
    switch (xmlTextReaderNodeType(reader_.get())) {
      case XML_READER_TYPE_ELEMENT:
        return last_ = Event::Start;
      case XML_READER_TYPE_END_ELEMENT:
        return last_ = Event::End;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        return last_ = Event::Text;
      default:
        break;  // CDATA, comments, processing instructions, doctype, entity references
    }
  }
}

std::string_view XmlReader::local_name() const {
  if (last_ != Event::Start && last_ != Event::End) return {};
  return local_name_vec(current_name());
}

bool XmlReader::is_empty_element() const {
  return last_ == Event::Start && xmlTextReaderIsEmptyElement(reader_.get()) == 1;
}

std::string_view XmlReader::text() const {
  return last_ == Event::Text ? current_value() : std::string_view();
}

bool XmlReader::move_to_next_attribute() { return xmlTextReaderMoveToNextAttribute(reader_.get()) == 1; }
void XmlReader::move_to_element() { xmlTextReaderMoveToElement(reader_.get()); }
std::string_view XmlReader::current_name() const { return view(xmlTextReaderConstName(reader_.get())); }
std::string_view XmlReader::current_value() const { return view(xmlTextReaderConstValue(reader_.get())); }

}  // namespace quillora
