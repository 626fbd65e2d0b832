// Components, their ownership and their stored descriptions.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/rtl/SysUtils.h"

class TComponent;

using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TKeyPressEvent = std::function<void(TComponent* Sender, char& Key)>;

// A list of text lines; OnChange follows every change.
class TStringList {
 public:
  void Clear();
  void Add(std::string line);
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int i) const { return lines_.at(static_cast<size_t>(i)); }
  const std::vector<std::string>& Lines() const { return lines_; }
  void Assign(const std::vector<std::string>& lines);
  // Lines joined by CR LF, each line followed by one.
  std::string Text() const;
  // The text behind "name=" of the first line that starts so; empty if none.
  std::string Value(const std::string& name) const;

  std::function<void()> OnChange;

 private:
  void Changed();
  std::vector<std::string> lines_;
};

// One property value of a stored description. Texts are already in the ANSI
// code page.
struct TPropValue {
  enum Kind { Integer, String, Ident, Set, List };
  Kind kind = Integer;
  long long integer = 0;
  std::string text;                 // String, Ident
  std::vector<std::string> items;  // Set (identifiers), List (strings)

  int AsInt() const;
  const std::string& AsString() const;
  bool AsBool() const;
  const std::string& AsIdent() const;
};

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  virtual const char* ClassName() const { return "TComponent"; }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }
  // Owned components in the order of their creation.
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(const std::string& name) const;

  bool Loading() const { return loading_; }
  bool Destroying() const { return destroying_; }

  // Called on each component read from a stored description once the whole
  // description has been read.
  virtual void Loaded() { loading_ = false; }

  // One stored property. Unknown properties are errors.
  virtual void SetProperty(const std::string& name, const TPropValue& value);
  // A component read as a child of this one in the stored description.
  virtual void ReadChild(TComponent* /*child*/) {}

  // Handlers of the component whose stored description is being read, by name.
  TNotifyEvent NotifyHandler(const std::string& name) const;
  TKeyPressEvent KeyPressHandler(const std::string& name) const;

 protected:
  // Reads the stored description named by the class name from the program's
  // resources, on this component as its root: every component is made and
  // its properties set, then BindFields() and DescriptionRead(), then
  // Loaded() on each in the order of reading.
  void ReadDescription(const std::string& resourceName);
  virtual void BindFields() {}
  virtual void DescriptionRead() {}

  template <class C>
  void Handler(const std::string& name, void (C::*m)(TComponent*)) {
    C* self = static_cast<C*>(this);
    notify_[name] = [self, m](TComponent* s) { (self->*m)(s); };
  }
  template <class C>
  void Handler(const std::string& name, void (C::*m)(TComponent*, char&)) {
    C* self = static_cast<C*>(this);
    keyPress_[name] = [self, m](TComponent* s, char& k) { (self->*m)(s, k); };
  }
  // Binds a field to the component of that name and class.
  template <class T>
  void Bind(T*& field, const std::string& name) {
    field = dynamic_cast<T*>(FindComponent(name));
    if (!field) throw EReadError(Format("Component %s of class %s not found", name.c_str(), typeid(T).name()));
  }

 private:
  friend class TDescriptionReader;
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);

  std::string name_;
  TComponent* owner_;
  TComponent* root_ = nullptr;  // the root whose description made this one
  std::vector<TComponent*> components_;
  bool loading_ = false;
  bool destroying_ = false;
  std::map<std::string, TNotifyEvent> notify_;
  std::map<std::string, TKeyPressEvent> keyPress_;
};

// Makes components of a class named in a stored description.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterComponentClass(const std::string& className, TComponentFactory factory);

template <class T>
struct RegisterClassOf {
  explicit RegisterClassOf(const char* name) {
    RegisterComponentClass(name, [](TComponent* owner) -> TComponent* { return new T(owner); });
  }
};

// UTF-8 (as the descriptions are stored) to the ANSI code page.
std::string Utf8ToAnsi(const std::string& utf8);

// Parses a stored description's text into a tree; exposed for tests.
struct TDescriptionNode {
  std::string name, className;
  std::vector<std::pair<std::string, TPropValue>> props;
  std::vector<TDescriptionNode> children;
};
TDescriptionNode ParseDescription(const std::string& utf8Text);
