#include "startup/frmDbPara.h"

#include "platform/registry/Registry.h"
#include "startup/unGlobal.h"

TDbPara* DbPara = nullptr;

void TDbPara::RegisterHandlers() {
  Handler("FormKeyPress", &TDbPara::FormKeyPress);
  Handler("FormCreate", &TDbPara::FormCreate);
  Handler("btOkClick", &TDbPara::btOkClick);
  Handler("btExitClick", &TDbPara::btExitClick);
  Handler("btModClick", &TDbPara::btModClick);
}

void TDbPara::BindFields() {
  Bind(btExit, "btExit");
  Bind(Label4, "Label4");
  Bind(Label5, "Label5");
  Bind(Label6, "Label6");
  Bind(Label7, "Label7");
  Bind(Label8, "Label8");
  Bind(btMod, "btMod");
  Bind(grbBox, "grbBox");
  Bind(Label1, "Label1");
  Bind(Label2, "Label2");
  Bind(Label3, "Label3");
  Bind(edOdbc, "edOdbc");
  Bind(edUser, "edUser");
  Bind(edPass, "edPass");
  Bind(btOk, "btOk");
  Bind(Label9, "Label9");
  Bind(Label10, "Label10");
}

void TDbPara::FormCreate(TComponent* /*Sender*/) {
  SetCaption(std::string("设置数据库【") + kParamsSetName + "】连接参数");
  const bool present = ReadStoredParams([this](StoredParam p, const std::string& v) {
    switch (p) {
      case StoredParam::OdbcName:
        edOdbc->SetText(v);
        break;
      case StoredParam::UserName:
        edUser->SetText(v);
        break;
      case StoredParam::Password:
        edPass->SetText(v);
        break;
    }
  });
  if (!present) {
    edOdbc->SetText("");
    edUser->SetText("");
    edPass->SetText("");
  }
}

void TDbPara::FormKeyPress(TComponent* /*Sender*/, char& Key) {
  // The Enter character is left as it is; the field still receives it.
  if (Key == '\r') SendMessageA(Handle(), WM_NEXTDLGCTL, 0, 0);
}

void TDbPara::btModClick(TComponent* /*Sender*/) {
  grbBox->SetVisible(true);
  SetHeight(261);
  // 261 fits the group box under the title bar and frame the dialog was
  // laid out with; with a taller title bar or larger text the client area
  // grows to show the whole box, the top edge staying where it is.
  const int needed = grbBox->Top() + grbBox->Height() + grbBox->Left();
  if (ClientHeight() < needed) SetClientHeight(needed);
}

void TDbPara::btExitClick(TComponent* /*Sender*/) { Close(); }

void TDbPara::btOkClick(TComponent* /*Sender*/) {
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.KeyExists(kParamsParentKey)) reg.CreateKey(kParamsParentKey);
    if (!reg.KeyExists(kParamsKey)) reg.CreateKey(kParamsKey);
    if (reg.OpenKey(kParamsKey, true)) {
      reg.WriteString("ODBCNAME", Trim(edOdbc->Text()));
      reg.WriteString("USERNAME", EncodeStoredLogin(Trim(edUser->Text())));
      reg.WriteString("PASSWORD", EncodeStoredLogin(Trim(edPass->Text())));
    } else {
      Application->MessageBox(
          "保存您配置的参数失败！在WinNT/2000/XP中只能Administrator用户才有权修改，请与系统管理员联系！",
          "提示信息", MB_OK | MB_ICONINFORMATION);
    }
    reg.CloseKey();
  }  // the registry object is released here, on every path
  Close();
}
