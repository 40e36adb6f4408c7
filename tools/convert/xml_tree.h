// XML parts as small trees whose element and attribute names carry their namespace, read
// by a namespace-aware parser, so a prefix never matters ("ns0:p" is "w:p").
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oz {

struct XmlNode {
  std::string uri;    // the element's namespace; empty for none
  std::string local;  // the element's name without prefix; empty for a text node
  std::string text;   // a text node's characters
  // (namespace, name, value); unprefixed attributes have no namespace.
  struct Attribute {
    std::string uri, local, value;
  };
  std::vector<Attribute> attributes;
  // Of an mc:Choice, the namespaces its Requires names, resolved where it stands.
  std::vector<std::string> required;
  std::vector<XmlNode*> kids;
  XmlNode* parent = nullptr;

  bool is_text() const { return local.empty(); }
};

// A parsed part: its nodes live as long as the tree.
class XmlTree {
 public:
  // Throws std::runtime_error when the text is not well-formed XML.
  static std::unique_ptr<XmlTree> parse(std::string_view xml);
  XmlNode* root() const { return root_; }

 private:
  friend struct XmlBuilder;
  std::deque<XmlNode> nodes_;
  XmlNode* root_ = nullptr;
};

}  // namespace oz
