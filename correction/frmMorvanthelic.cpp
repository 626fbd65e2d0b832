#include "correction/frmMorvanthelic.h"

TMorvanthelicMain* MorvanthelicMain = nullptr;

namespace {

struct Pass {
  const char* select;
  const char* codeColumn;
  const char* update;
};

// One pass per table. The kind is set in every row with the code, which
// travels as a parameter, never as part of the text.
const Pass kPasses[] = {
    {"select bk_code from paper.dbo.lib_baokan ", "bk_code",
     "update paper.dbo.lib_baokan set bk_sign='0' where bk_code=:code"},
    {"select zd_code from paper.dbo.lib_bkzd ", "zd_code",
     "update paper.dbo.lib_bkzd set zd_sign='报纸' where zd_code=:code"},
    {"select zd_code from paper.dbo.lib_bkzdtmp ", "zd_code",
     "update paper.dbo.lib_bkzdtmp set zd_sign='报纸' where zd_code=:code"},
};

}  // namespace

bool IsNewspaperCode(const std::string& code) {
  const size_t hyphen = code.find('-');
  if (hyphen == std::string::npos) return false;
  int remainder = 0;
  try {
    remainder = StrToInt(code.substr(0, hyphen)) % 2;
  } catch (const EConvertError&) {
    remainder = 0;  // a prefix that is no integer counts as even
  }
  return remainder == 1;
}

void TMorvanthelicMain::RegisterHandlers() {
  Handler("Button2Click", &TMorvanthelicMain::Button2Click);
  Handler("Button1Click", &TMorvanthelicMain::Button1Click);
}

void TMorvanthelicMain::BindFields() {
  Bind(Button1, "Button1");
  Bind(Button2, "Button2");
  Bind(qrTmp, "qrTmp");
  Bind(Label1, "Label1");
  Bind(Label2, "Label2");
  Bind(qrTmp1, "qrTmp1");
}

void TMorvanthelicMain::Button2Click(TComponent* /*Sender*/) { Close(); }

void TMorvanthelicMain::Button1Click(TComponent* /*Sender*/) {
  // The run lets queued messages through for every row, so a click can
  // arrive here while it is under way: both queries belong to that run.
  if (running_) return;
  struct Mark {
    bool& flag;
    explicit Mark(bool& f) : flag(f) { flag = true; }
    ~Mark() { flag = false; }
  } mark(running_);

  for (const Pass& pass : kPasses) {
    qrTmp->SQL().Clear();
    qrTmp->SQL().Add(pass.select);
    qrTmp->Open();
    while (!qrTmp->Eof()) {
      Application->ProcessMessages();
      if (IsNewspaperCode(qrTmp->FieldByName(pass.codeColumn)->AsString())) {
        qrTmp1->SQL().Clear();
        qrTmp1->SQL().Add(pass.update);
        qrTmp1->ParamByName("code")->SetAsString(qrTmp->FieldByName(pass.codeColumn)->AsString());
        qrTmp1->ExecSQL();
        qrTmp1->Close();
      }
      qrTmp->Next();
    }
    qrTmp->Close();
  }
  Application->MessageBox("处理完成！", "提示信息", MB_OK);
  Close();
}
