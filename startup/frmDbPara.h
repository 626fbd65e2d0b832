// The connection-parameters dialog, shown when the connection cannot be opened.
#pragma once

#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"

// Shows the stored connection parameters and writes the edited ones back. The handlers use the
// control pointers unchecked, so BindFields must have filled them before a handler runs.
class TDbPara : public TForm {
 public:
  using TForm::TForm;
  const char* ClassName() const override { return "TDbPara"; }

  TButton* btExit = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TLabel* Label7 = nullptr;
  TLabel* Label8 = nullptr;
  TButton* btMod = nullptr;
  TGroupBox* grbBox = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label3 = nullptr;
  TEdit* edOdbc = nullptr;
  TEdit* edUser = nullptr;
  TEdit* edPass = nullptr;
  TButton* btOk = nullptr;
  TLabel* Label9 = nullptr;
  TLabel* Label10 = nullptr;

  void FormKeyPress(TComponent* Sender, char& Key);
  // Fills the three edits through ReadStoredParams, or empties them when the key is absent.
  void FormCreate(TComponent* Sender);
  void btOkClick(TComponent* Sender);
  void btExitClick(TComponent* Sender);
  // Reveals grbBox, then enlarges the client area if the fixed height does not fit it.
  void btModClick(TComponent* Sender);

 protected:
  const char* DescriptionName() const override { return "TDbPara"; }
  void RegisterHandlers() override;
  void BindFields() override;
};

extern TDbPara* DbPara;
