// pugixml output helpers shared by the writers.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace pagestruct::formats {

class StringWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  std::string out;
};

inline pugi::xml_node Child(pugi::xml_node parent, const char* name) { return parent.append_child(name); }

inline void Attr(pugi::xml_node n, const char* name, const std::string& value) {
  n.append_attribute(name).set_value(value.c_str());
}

}  // namespace pagestruct::formats
