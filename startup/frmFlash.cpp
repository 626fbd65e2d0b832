/*
 * Binds the splash window's controls and copies the current StatusText into lbView when the form
 * is created.
 */
#include "startup/frmFlash.h"

#include "startup/unGlobal.h"

void TFlash::RegisterHandlers() { Handler("FormCreate", &TFlash::FormCreate); }

void TFlash::BindFields() {
  Bind(Image1, "Image1");
  Bind(lbView, "lbView");
  Bind(Label1, "Label1");
  Bind(Image2, "Image2");
}

void TFlash::FormCreate(TComponent* /*Sender*/) { lbView->SetCaption(StatusText); }
