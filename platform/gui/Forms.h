// Forms, data modules and the application object.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/gui/Controls.h"

// Shows the exception being handled in the standard error box; called from
// within a catch block of a window procedure.
void HandleWindowException();

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TPosition { poDesigned, poScreenCenter };

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;
  const char* ClassName() const override { return "TCustomForm"; }

  // Reads the stored description of the class, binds the fields, then runs
  // OnCreate; an error in OnCreate is shown and the creation goes on.
  void Construct();

  void Show();
  void Hide();
  void Close();
  // Invalidates the whole window and paints it at once, without a message
  // loop; on the screen when it returns.
  void Repaint();

  void SetClientSize(int w, int h);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const;
  void SetClientHeight(int h);
  void SetBounds(int left, int top, int width, int height) override;

  bool KeyPreview() const { return keyPreview_; }
  virtual void KeyPress(char& key);
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* c) { activeControl_ = c; }
  // Moves the focus to the next (or previous) control of the tab order that
  // can take it, after the last going on with the first.
  void SelectNext(TWinControl* current, bool forward);
  std::vector<TWinControl*> FocusOrder() const;

  TNotifyEvent OnCreate;
  TKeyPressEvent OnKeyPress;

  void SetProperty(const std::string& name, const TPropValue& v) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 protected:
  // The stored description's resource; the class name.
  virtual const char* DescriptionName() const = 0;
  virtual void RegisterHandlers() {}
  void DescriptionRead() override;
  void CreateParamsFor(CreateParams& p) override;
  void WindowCreated() override;
  void ScaleBy(int m, int d) override;

 private:
  void ApplyPosition();
  void FocusFirst();

  TBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  bool keyPreview_ = false;
  bool positioned_ = false;
  bool biSystemMenu_ = true;
  int clientWidth_ = 0, clientHeight_ = 0;
  int textHeight_ = 0;
  TWinControl* activeControl_ = nullptr;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
  const char* ClassName() const override { return "TForm"; }
};

class TDataModule : public TComponent {
 public:
  using TComponent::TComponent;
  const char* ClassName() const override { return "TDataModule"; }
  void Construct();
  void SetProperty(const std::string& name, const TPropValue& v) override;

 protected:
  virtual const char* DescriptionName() const = 0;
  virtual void RegisterHandlers() {}
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;
  const char* ClassName() const override { return "TApplication"; }

  // Runs the library's start-up hooks once.
  void Initialize();
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t);
  HWND Handle() const { return hwnd_; }

  // Makes an instance into the reference, then constructs it with the
  // application as owner; on failure it is destroyed and the reference
  // emptied. The first window so made becomes the main window.
  template <class T>
  void CreateForm(T*& ref) {
    T* instance = new T(this);
    ref = instance;
    try {
      instance->Construct();
    } catch (...) {
      ref = nullptr;
      delete instance;
      throw;
    }
    Created(instance);
  }

  TCustomForm* MainForm() const { return mainForm_; }
  // Shows the main window and handles messages until terminated.
  void Run();
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

  int MessageBox(const std::string& text, const std::string& caption, UINT flags);
  void ShowException(const Exception& e);
  void HandleException();

  // Ends the library: owned components (newest first), then the hooks
  // undone in reverse order.
  void Finalize();

 // Start-up hooks of the library's layers, run by Initialize in the order
  // added and undone by Finalize in the reverse order.
  static void AddInitProc(void (*init)(), void (*fini)());

 private:
  friend class TCustomForm;
  void Created(TComponent* instance);
  bool ProcessMessage(MSG& msg);
  bool IsDialogKey(const MSG& msg);

  HWND hwnd_ = nullptr;
  std::string title_;
  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool initialized_ = false;
  bool finalized_ = false;
};

extern TApplication* Application;

// The run-time's last resort for an exception that leaves start-up: a
// task-modal box, "Exception %s in module %s at %p." and the message.
void ShowLastResort(const Exception& e);
std::string LastResortText(const Exception& e);
