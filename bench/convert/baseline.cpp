// The floor each converter is measured against: the same libraries doing only the parsing.
//   baseline docx FILE   libzip reads word/document.xml, libxml2's reader visits every node
//   baseline html FILE   gumbo parses the page and an iterative walk visits every node
// Prints the node count so the work cannot be optimised away.

#include <gumbo.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  long nodes = 0;
  if (std::strcmp(argv[1], "docx") == 0) {
    zip_error_t err;
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (za == nullptr) return 1;
    zip_file_t* f = zip_fopen(za, "word/document.xml", 0);
    if (f == nullptr) return 1;
    std::string xml;
    char buf[65536];
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) xml.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
    zip_discard(za);
    xmlTextReaderPtr reader = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    while (xmlTextReaderRead(reader) == 1) ++nodes;
    xmlFreeTextReader(reader);
  } else {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, bytes.data(), bytes.size());
    std::vector<const GumboNode*> stack{out->root};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      ++nodes;
      if (node->type == GUMBO_NODE_ELEMENT) {
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
          stack.push_back(static_cast<const GumboNode*>(node->v.element.children.data[i]));
      }
    }
    gumbo_destroy_output(&options, out);
  }
  std::printf("%ld\n", nodes);
  return 0;
}
