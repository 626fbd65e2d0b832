// The least a program can do for the tool's correction run: the same
// statement texts on the same data source over raw ODBC, with no class
// library in between. It connects first and then shows a window with a
// "确认改正" button, so that bench_driver times it exactly as it times the
// tool: start-up to the window, click to the "处理完成！" box.
//
//   bench_floor.exe DSN USER PASSWORD [nomessages]
//
// "nomessages" leaves out the per-row message processing: the database
// floor. A failure exits with code 2 and the driver's diagnostics on stderr.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <climits>
#include <cstdio>
#include <cstdlib>  // __argc, __argv
#include <cstring>

namespace {

struct Pass {
  const char* select;
  const char* update;
};

// As the tool's query sends them: each line of its text ends in CR LF, and
// ":code" goes out as "?".
const Pass kPasses[] = {
    {"select bk_code from paper.dbo.lib_baokan \r\n",
     "update paper.dbo.lib_baokan set bk_sign='0' where bk_code=?\r\n"},
    {"select zd_code from paper.dbo.lib_bkzd \r\n",
     "update paper.dbo.lib_bkzd set zd_sign='报纸' where zd_code=?\r\n"},
    {"select zd_code from paper.dbo.lib_bkzdtmp \r\n",
     "update paper.dbo.lib_bkzdtmp set zd_sign='报纸' where zd_code=?\r\n"},
};

SQLHDBC dbc = SQL_NULL_HDBC;
bool messages = true;
bool running = false;

[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE h, const char* call) {
  SQLCHAR state[6] = "", text[1024] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &length);
  std::fprintf(stderr, "bench_floor: %s: %s %s\n", call, state, text);
  std::fflush(stderr);
  ExitProcess(2);
}

#define CHECK(type, h, call)                          \
  do {                                                \
    SQLRETURN rc_ = (call);                           \
    if (!SQL_SUCCEEDED(rc_)) Fail(type, h, #call);    \
  } while (0)

// The bench's codes are plain decimal; blanks, "+" and the hexadecimal forms
// that the tool's conversion also takes never occur in them.
bool OddPrefix(const char* code, SQLLEN length) {
  const char* dash = static_cast<const char*>(std::memchr(code, '-', static_cast<size_t>(length)));
  if (!dash || dash == code) return false;
  long long v = 0;
  for (const char* p = code; p < dash; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
  }
  return v % 2 == 1;
}

void Correct() {
  SQLHSTMT select = SQL_NULL_HSTMT, update = SQL_NULL_HSTMT;
  CHECK(SQL_HANDLE_DBC, dbc, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &select));
  CHECK(SQL_HANDLE_DBC, dbc, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &update));
  char code[256];
  SQLLEN length = 0;
  for (const Pass& pass : kPasses) {
    CHECK(SQL_HANDLE_STMT, select, SQLExecDirect(select, (SQLCHAR*)pass.select, SQL_NTS));
    CHECK(SQL_HANDLE_STMT, update, SQLPrepare(update, (SQLCHAR*)pass.update, SQL_NTS));
    for (;;) {
      SQLRETURN rc = SQLFetch(select);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_STMT, select, "SQLFetch");
      if (messages) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
      }
      CHECK(SQL_HANDLE_STMT, select, SQLGetData(select, 1, SQL_C_CHAR, code, sizeof code, &length));
      if (length == SQL_NULL_DATA || !OddPrefix(code, length)) continue;
      CHECK(SQL_HANDLE_STMT, update,
            SQLBindParameter(update, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, sizeof code, 0, code, sizeof code,
                             &length));
      rc = SQLExecute(update);
      if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, update, "SQLExecute");
    }
    SQLFreeStmt(select, SQL_CLOSE);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, update);
  SQLFreeHandle(SQL_HANDLE_STMT, select);
}

LRESULT CALLBACK WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      // A click can reach here again through the run's own message processing.
      if (HIWORD(w) == BN_CLICKED && !running) {
        running = true;
        Correct();
        MessageBoxA(h, "处理完成！", "提示信息", MB_OK);
        DestroyWindow(h);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(h, m, w, l);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc < 4) {
    std::fprintf(stderr, "usage: bench_floor.exe DSN USER PASSWORD [nomessages]\n");
    return 2;
  }
  messages = !(__argc > 4 && std::strcmp(__argv[4], "nomessages") == 0);

  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 2;
  CHECK(SQL_HANDLE_ENV, env, SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0));
  CHECK(SQL_HANDLE_ENV, env, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
  CHECK(SQL_HANDLE_DBC, dbc, SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, SQL_IS_UINTEGER));
  CHECK(SQL_HANDLE_DBC, dbc,
        SQLConnect(dbc, (SQLCHAR*)__argv[1], SQL_NTS, (SQLCHAR*)__argv[2], SQL_NTS, (SQLCHAR*)__argv[3], SQL_NTS));

  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "BenchFloor";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "BenchFloor", "bench floor", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 100,
                                320, 120, nullptr, nullptr, instance, nullptr);
  CreateWindowExA(0, "BUTTON", "确认改正", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 20, 20, 120, 30,
                  window, reinterpret_cast<HMENU>(1), instance, nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}
