/*
 * Builds an XmlTree from the events of expat. The parser calls the static handlers of XmlBuilder
 * with the builder as user data; start and end move current down and up the tree, and text and new
 * elements are hung under it. The tree owns all nodes, and kids and parent are plain pointers into
 * it, so no node may be used after its tree is gone.
 */
#include "tools/convert/xml_tree.h"

#include <expat.h>

#include <map>
#include <sstream>
#include <stdexcept>

namespace oz {

namespace {

// Expat puts this between namespace and local name. XML 1.0 doesn't allow the character in a
// document, so it can't be part of either.
constexpr char SEPARATOR = '\x01';

// A name without a separator has no namespace and comes back with an empty first half.
std::pair<std::string, std::string> split_xml_name(const char* name) {
  std::string_view n(name);
  size_t at = n.find(SEPARATOR);
  if (at == std::string_view::npos) return {"", std::string(n)};
  return {std::string(n.substr(0, at)), std::string(n.substr(at + 1))};
}

constexpr const char* COMPATIBILITY = "http://schemas.openxmlformats.org/markup-compatibility/2006";

}  // namespace

struct XmlBuilder {
  XmlTree& tree;
  XmlNode* current = nullptr;
  std::map<std::string, std::vector<std::string>> prefixes;  // in scope, innermost last

  // The nodes are in a deque because push_back there leaves the addresses of earlier nodes valid;
  // in a vector, growth would break every kids and parent pointer. With no element open, the new
  // element becomes the root.
  XmlNode* add(XmlNode node) {
    tree.nodes_.push_back(std::move(node));
    XmlNode* made = &tree.nodes_.back();
    made->parent = current;
    if (current)
      current->kids.push_back(made);
    else if (!made->is_text())
      tree.root_ = made;
    return made;
  }

  std::string resolve(const std::string& prefix) const {
    auto it = prefixes.find(prefix);
    return it == prefixes.end() || it->second.empty() ? "" : it->second.back();
  }

  // Expat reports an element's namespace declarations before its start, so a prefix declared on
  // the Choice itself can already be resolved here.
  static void start(void* data, const char* name, const char** atts) {
    auto* b = static_cast<XmlBuilder*>(data);
    if (!b->current && b->tree.root_) return;  // a second root can't happen in well-formed XML
    XmlNode node;
    std::tie(node.uri, node.local) = split_xml_name(name);
    // atts holds names and values in turn and ends with a null name.
    for (int i = 0; atts[i]; i += 2) {
      auto [uri, local] = split_xml_name(atts[i]);
      node.attributes.push_back({uri, local, atts[i + 1]});
      if (node.uri == COMPATIBILITY && node.local == "Choice" && uri.empty() && local == "Requires") {
        std::istringstream words(atts[i + 1]);
        for (std::string prefix; words >> prefix;) node.required.push_back(b->resolve(prefix));
      }
    }
    b->current = b->add(std::move(node));
  }

  // The root's parent is null, so closing the root leaves no element open.
  static void end(void* data, const char*) {
    auto* b = static_cast<XmlBuilder*>(data);
    if (b->current) b->current = b->current->parent;
  }

  // Expat may hand over one run of characters in several calls, and s has no closing zero. Joining
  // them to the last text node means that two text nodes never stand side by side.
  static void text(void* data, const char* s, int len) {
    auto* b = static_cast<XmlBuilder*>(data);
    if (!b->current) return;
    if (!b->current->kids.empty() && b->current->kids.back()->is_text()) {
      b->current->kids.back()->text.append(s, size_t(len));
    } else {
      XmlNode node;
      node.text.assign(s, size_t(len));
      b->add(std::move(node));
    }
  }

  // A null prefix is the default namespace, kept under "". A null uri undoes a declaration and is
  // pushed as "", so that end_prefix has an entry to pop.
  static void start_prefix(void* data, const char* prefix, const char* uri) {
    static_cast<XmlBuilder*>(data)->prefixes[prefix ? prefix : ""].push_back(uri ? uri : "");
  }

  static void end_prefix(void* data, const char* prefix) {
    auto& scope = static_cast<XmlBuilder*>(data)->prefixes[prefix ? prefix : ""];
    if (!scope.empty()) scope.pop_back();
  }
};

std::unique_ptr<XmlTree> XmlTree::parse(std::string_view xml) {
  auto tree = std::unique_ptr<XmlTree>(new XmlTree());
  XmlBuilder builder{*tree, nullptr, {}};
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreateNS(nullptr, SEPARATOR), XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), XmlBuilder::start, XmlBuilder::end);
  XML_SetCharacterDataHandler(parser.get(), XmlBuilder::text);
  XML_SetNamespaceDeclHandler(parser.get(), XmlBuilder::start_prefix, XmlBuilder::end_prefix);
  // Parts are fed in slices: the parser takes an int length.
  constexpr size_t SLICE = 1 << 24;
  // For 40,000,000 bytes this makes two slices of 16,777,216 and a last one of 6,445,568. Empty
  // input still makes one call, marked as last, in which expat reports the missing element.
  for (size_t at = 0;; at += SLICE) {
    size_t n = std::min(SLICE, xml.size() - std::min(at, xml.size()));
    bool last = at + n >= xml.size();
    if (XML_Parse(parser.get(), xml.data() + at, int(n), last) != XML_STATUS_OK)
      throw std::runtime_error(std::string("XML error: ") + XML_ErrorString(XML_GetErrorCode(parser.get())));
    if (last) break;
  }
  if (!tree->root_) throw std::runtime_error("XML part without a root element");
  return tree;
}

}  // namespace oz
