/*
 * Turns a stored description held in the program's resources into a tree of live components, and
 * supplies the line list, property values and ownership they rest on. ReadDescription loads the
 * text, the parser turns it into nodes, and the reader walks those nodes, making components
 * through the class registry and handing each value to SetProperty. A class must therefore be
 * registered, and a handler entered on the root, before a description naming it is read. Malformed
 * text, unknown classes and values of the wrong kind end in EReadError.
 */
#include "platform/gui/Classes.h"

#include <algorithm>
#include <cctype>
#include <typeinfo>
#include <utility>

// ---- TStringList ----------------------------------------------------------

void TStringList::Changed() {
  // Runs after the lines have changed, so the handler sees the new content; with no handler set,
  // calling the empty std::function would throw.
  if (OnChange) OnChange();
}

void TStringList::Clear() {
  lines_.clear();
  Changed();
}

void TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
}

// Replaces the whole list with a single notification; Clear followed by three Adds would raise
// four.
void TStringList::Assign(const std::vector<std::string>& lines) {
  lines_ = lines;
  Changed();
}

std::string TStringList::Text() const {
  std::string out;
  for (const std::string& l : lines_) out += l + "\r\n";
  return out;
}

std::string TStringList::Value(const std::string& name) const {
  const std::string prefix = name + "=";
  // The match is case-sensitive and ends at the first "=": with the line "a=b=c", the name "a"
  // gives "b=c". A missing name and an empty value both give "".
  for (const std::string& l : lines_)
    if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size());
  return std::string();
}

// ---- TPropValue -------------------------------------------------------------

int TPropValue::AsInt() const {
  if (kind != Integer) throw EReadError("Invalid property value");
  return static_cast<int>(integer);
}

const std::string& TPropValue::AsString() const {
  if (kind != String) throw EReadError("Invalid property value");
  return text;
}

bool TPropValue::AsBool() const {
  // Booleans are bare words in the description, so a quoted 'True' arrives as a String and is
  // refused, as is "true" in lower case.
  if (kind == Ident && text == "True") return true;
  if (kind == Ident && text == "False") return false;
  throw EReadError("Invalid property value");
}

const std::string& TPropValue::AsIdent() const {
  if (kind != Ident) throw EReadError("Invalid property value");
  return text;
}

// ---- TComponent -------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  // Set before the children go, so that code run by their destructors can see through Destroying()
  // that the owner is on its way out.
  destroying_ = true;
  // The newest first.
  while (!components_.empty()) delete components_.back();
  // This call also ends the owner's deletion loop: each deleted child takes itself off the list,
  // so back() is a new component each time.
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* c) { components_.push_back(c); }

void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end()) components_.erase(it);
}

// Looks only at directly owned components, by exact name. From a description's root that still
// reaches nested ones, because the reader makes the root their owner.
TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : components_)
    if (c->name_ == name) return c;
  return nullptr;
}

void TComponent::SetProperty(const std::string& name, const TPropValue& /*value*/) {
  throw EReadError(Format("Error reading %s.%s: Property %s does not exist", name_.c_str(), name.c_str(),
                          name.c_str()));
}

TNotifyEvent TComponent::NotifyHandler(const std::string& name) const {
  // Handlers are kept on the root of the description; a component not read from one has no root
  // and searches its own table.
  const TComponent* root = root_ ? root_ : this;
  auto it = root->notify_.find(name);
  if (it == root->notify_.end()) throw EReadError(Format("Invalid property value: no handler %s", name.c_str()));
  return it->second;
}

TKeyPressEvent TComponent::KeyPressHandler(const std::string& name) const {
  const TComponent* root = root_ ? root_ : this;
  auto it = root->keyPress_.find(name);
  if (it == root->keyPress_.end()) throw EReadError(Format("Invalid property value: no handler %s", name.c_str()));
  return it->second;
}

// ---- component classes ------------------------------------------------------

namespace {

std::map<std::string, TComponentFactory>& ClassRegistry() {
  // Built on first use, so a registration made during static initialisation finds the map ready
  // whatever the order of the source files.
  static std::map<std::string, TComponentFactory> registry;
  return registry;
}

}  // namespace

void RegisterComponentClass(const std::string& className, TComponentFactory factory) {
  ClassRegistry()[className] = std::move(factory);
}

std::string Utf8ToAnsi(const std::string& utf8) {
  // MultiByteToWideChar treats a zero length as an error, so empty text never reaches it.
  if (utf8.empty()) return utf8;
  // Both conversions run twice, first to learn the length and then to fill the buffer. Lengths are
  // passed explicitly, so no terminating zero is counted.
  int wn = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(wn), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], wn);
  int an = WideCharToMultiByte(CP_ACP, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
  std::string a(static_cast<size_t>(an), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), wn, &a[0], an, nullptr, nullptr);
  return a;
}

// ---- the description text ---------------------------------------------------
//
//   object Name: TClass
//     Prop = 12 | 'text' | Ident | [a, b] | ('line' 'line')
//     Sub.Prop = ...
//     object Child: TClass ... end
//   end
//
// Strings are UTF-8 between single quotes, a doubled quote standing for one.

namespace {

class Parser {
 public:
  // Keeps a reference, not a copy: the text must outlive the parser.
  explicit Parser(const std::string& text) : s_(text) {}

  TDescriptionNode Root() {
    TDescriptionNode n = Object();
    Skip();
    if (pos_ != s_.size()) Fail("text after the last end");
    return n;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw EReadError(Format("Invalid stored description at line %d: %s", line_, what.c_str()));
  }

  // The only place that counts lines. That suffices because no name, number or string can run
  // across a line break.
  void Skip() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // The dot belongs to names, so "Sub.Prop" is read as one word and reaches SetProperty whole.
  bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

  std::string Ident() {
    Skip();
    size_t b = pos_;
    while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
    if (b == pos_) Fail("name expected");
    return s_.substr(b, pos_ - b);
  }

  void Expect(char c) {
    Skip();
    if (pos_ >= s_.size() || s_[pos_] != c) Fail(std::string("'") + c + "' expected");
    ++pos_;
  }

  // Skips blanks and comments but leaves the character itself unread; false at the end of the
  // text.
  bool Peek(char c) {
    Skip();
    return pos_ < s_.size() && s_[pos_] == c;
  }

  std::string QuotedString() {
    Expect('\'');
    std::string out;
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == '\n') Fail("unterminated string");
      // A doubled quote adds one and reading goes on; a single one closes the string. 'it''s'
      // gives it's.
      if (s_[pos_] == '\'') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
          out += '\'';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      out += s_[pos_++];
    }
    // Converted only once complete, since a UTF-8 character may span several of the bytes gathered
    // above.
    return Utf8ToAnsi(out);
  }

  TPropValue Value() {
    TPropValue v;
    Skip();
    if (pos_ >= s_.size()) Fail("value expected");
    char c = s_[pos_];
    if (c == '\'') {
      v.kind = TPropValue::String;
      v.text = QuotedString();
      // Adjacent strings joined by '+' make one.
      while (Peek('+')) {
        ++pos_;
        v.text += QuotedString();
      }
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      v.kind = TPropValue::Integer;
      // Steps over the sign or first digit. A lone "-" or a number too big for long long makes
      // stoll throw, which is reported as a bad number.
      size_t b = pos_++;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      try {
        v.integer = std::stoll(s_.substr(b, pos_ - b));
      } catch (...) {
        Fail("bad number");
      }
    } else if (c == '[') {
      v.kind = TPropValue::Set;
      ++pos_;
      // "[]" gives an empty set, and a comma before the closing bracket is accepted. If the text
      // ends early, Ident fails, so the loop cannot run on.
      while (!Peek(']')) {
        v.items.push_back(Ident());
        if (!Peek(']')) Expect(',');
      }
      ++pos_;
    } else if (c == '(') {
      v.kind = TPropValue::List;
      // List strings are parted by blanks alone; '+' does not join them here.
      ++pos_;
      while (!Peek(')')) v.items.push_back(QuotedString());
      ++pos_;
    } else {
      v.kind = TPropValue::Ident;
      v.text = Ident();
    }
    return v;
  }

  TDescriptionNode Object() {
    if (Ident() != "object") Fail("'object' expected");
    TDescriptionNode n;
    n.name = Ident();
    Expect(':');
    n.className = Ident();
    for (;;) {
      // Reaching the end of the text before "end" fails here, as no name is left to read.
      std::string word = Ident();
      if (word == "end") break;
      if (word == "object") {
        // Steps back over the six letters of "object" so that the nested call can read the word
        // itself. The line count stays right, as no line break lies within the word.
        pos_ -= 6;
        n.children.push_back(Object());
        continue;
      }
      Expect('=');
      n.props.emplace_back(word, Value());
    }
    return n;
  }

  const std::string& s_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

TDescriptionNode ParseDescription(const std::string& utf8Text) { return Parser(utf8Text).Root(); }

// ---- reading onto a root ----------------------------------------------------

class TDescriptionReader {
 public:
  explicit TDescriptionReader(TComponent* root) : root_(root) {}

  void Read(const TDescriptionNode& node) {
    // Loading() is true from before the first property is set until the base Loaded() clears it,
    // so an override of Loaded() has to call the base.
    root_->loading_ = true;
    root_->root_ = root_;
    root_->name_ = node.name;
    read_.push_back(root_);
    ReadInto(root_, node);
    // Fields are bound by name, so this has to wait until the whole tree exists.
    root_->BindFields();
    root_->DescriptionRead();
    for (TComponent* c : read_) c->Loaded();
  }

 private:
  void SetProps(TComponent* c, const TDescriptionNode& node) {
    for (const auto& p : node.props) {
      try {
        c->SetProperty(p.first, p.second);
      } catch (const EReadError& e) {
        // Puts the component and property in front of the message, since errors from the value
        // accessors name neither.
        throw EReadError(Format("Error reading %s.%s: %s", node.name.c_str(), p.first.c_str(),
                                e.Message().c_str()));
      }
    }
  }

  void ReadInto(TComponent* c, const TDescriptionNode& node) {
    // Properties are set in the order written, and before any child is made.
    SetProps(c, node);
    for (const TDescriptionNode& child : node.children) {
      auto& registry = ClassRegistry();
      auto it = registry.find(child.className);
      if (it == registry.end()) throw EReadError(Format("Class %s not found", child.className.c_str()));
      // The constructor runs with no name, root or loading flag yet; these follow below. If
      // reading fails later, the components already made still belong to the root and go when it
      // is destroyed.
      TComponent* made = it->second(root_);  // the root owns every component of its description
      made->name_ = child.name;
      made->root_ = root_;
      made->loading_ = true;
      read_.push_back(made);
      // The enclosing component learns of the child before the child's own properties are read, so
      // at this point it has only its name and constructor defaults.
      c->ReadChild(made);
      ReadInto(made, child);
    }
  }

  TComponent* root_;
  std::vector<TComponent*> read_;
};

void TComponent::ReadDescription(const std::string& resourceName) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(module, resourceName.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  if (!res) throw EReadError(Format("Resource %s not found", resourceName.c_str()));
  HGLOBAL data = LoadResource(module, res);
  const char* bytes = static_cast<const char*>(LockResource(data));
  // Resource data carries no terminating zero, so the length has to come from SizeofResource.
  std::string text(bytes, SizeofResource(module, res));
  TDescriptionReader(this).Read(ParseDescription(text));
}
