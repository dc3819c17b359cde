// pugixml output helpers shared by the writers.
//
// pugixml reports a failed allocation only by an empty node or a false
// return, and carries on: every change to the tree goes through these, so
// that a document short of memory throws std::bad_alloc instead of coming
// out with elements missing.
#pragma once

#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <string>

namespace pagestruct::formats {

class StringWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  std::string out;
};

inline pugi::xml_node Made(pugi::xml_node n) {
  if (!n) throw std::bad_alloc();
  return n;
}

// append_child and append_attribute make the node first and its name
// after: a name that could not be stored leaves a node without one.
inline pugi::xml_node Child(pugi::xml_node parent, const char* name) {
  pugi::xml_node c = Made(parent.append_child(name));
  if (std::strcmp(c.name(), name) != 0) throw std::bad_alloc();
  return c;
}

inline void Attr(pugi::xml_node n, const char* name, const char* value) {
  pugi::xml_attribute a = n.append_attribute(name);
  if (!a || std::strcmp(a.name(), name) != 0 || !a.set_value(value)) throw std::bad_alloc();
}
inline void Attr(pugi::xml_node n, const char* name, const std::string& value) { Attr(n, name, value.c_str()); }

// The text of an element.
inline void Text(pugi::xml_node n, const char* value) {
  if (!n.text().set(value)) throw std::bad_alloc();
}
inline void Text(pugi::xml_node n, const std::string& value) { Text(n, value.c_str()); }

// A text node, at the end of parent or before the child `before`.
inline void Pcdata(pugi::xml_node parent, const std::string& value, pugi::xml_node before = pugi::xml_node()) {
  pugi::xml_node t = Made(before ? parent.insert_child_before(pugi::node_pcdata, before)
                                 : parent.append_child(pugi::node_pcdata));
  if (!t.set_value(value.c_str())) throw std::bad_alloc();
}

// <?xml version="1.0" encoding="UTF-8"?>
inline void Declaration(pugi::xml_document& doc) {
  pugi::xml_node decl = Made(doc.append_child(pugi::node_declaration));
  Attr(decl, "version", "1.0");
  Attr(decl, "encoding", "UTF-8");
}

}  // namespace pagestruct::formats
