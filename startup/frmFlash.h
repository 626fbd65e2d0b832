// The splash window shown while the connection opens.
#pragma once

#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"

// The control pointers are null until BindFields runs, and FormCreate relies on lbView being bound
// by then.
class TFlash : public TForm {
 public:
  using TForm::TForm;
  const char* ClassName() const override { return "TFlash"; }

  TImage* Image1 = nullptr;
  // Set once, in FormCreate; later changes of StatusText do not reach it.
  TLabel* lbView = nullptr;
  TLabel* Label1 = nullptr;
  TImage* Image2 = nullptr;

  void FormCreate(TComponent* Sender);

 protected:
  const char* DescriptionName() const override { return "TFlash"; }
  void RegisterHandlers() override;
  void BindFields() override;
};
