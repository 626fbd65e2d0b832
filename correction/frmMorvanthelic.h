// The correction dialog: explains the repair and runs it on confirmation.
#pragma once

#include "platform/data/DBTables.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"

class TMorvanthelicMain : public TForm {
 public:
  using TForm::TForm;
  const char* ClassName() const override { return "TMorvanthelicMain"; }

  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TQuery* qrTmp = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TQuery* qrTmp1 = nullptr;

  void Button2Click(TComponent* Sender);
  void Button1Click(TComponent* Sender);

 protected:
  const char* DescriptionName() const override { return "TMorvanthelicMain"; }
  void RegisterHandlers() override;
  void BindFields() override;

 private:
  // Set while a run is under way: a further start is refused.
  bool running_ = false;
};

extern TMorvanthelicMain* MorvanthelicMain;

// Whether a code's text before its first "-" is a positive odd number.
bool IsNewspaperCode(const std::string& code);
