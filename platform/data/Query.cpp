#include "platform/data/Query.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/data/Database.h"
#include "platform/data/Odbc.h"
#include "platform/data/Session.h"

// Rows are read one at a time (SQLFetch, then SQLGetData for every column into
// one buffer kept from row to row), so the query itself holds the current row
// only, the buffer as long as the longest value it has held. What the driver
// holds is the data source's choice: psqlODBC by default reads the whole
// result into client memory at execution (the selected columns only);
// UseDeclareFetch=1 reads it through a cursor, Fetch rows at a time. Both let
// the program run its update on a second statement of the same connection
// while it walks the rows, and in both each update commits on its own (the
// driver declares its cursor WITH HOLD under autocommit). A connection lost
// during a walk shows at the next update while the rows are in memory, at the
// next fetch otherwise; either way as EDBEngineError.

namespace {

RegisterClassOf<TQuery> registered("TQuery");

bool IsLead(char c) { return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xFE; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || IsLead(c);
}

SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

SQLINTEGER Length(const std::string& s) { return static_cast<SQLINTEGER>(std::min<size_t>(s.size(), INT_MAX)); }

}  // namespace

// ---- TParam -----------------------------------------------------------------

void TParam::SetAsString(const std::string& value) {
  value_.assign(value);  // keeps the buffer, and with it the binding, when it fits
  length_ = static_cast<SQLLEN>(value_.size());
  bound_ = true;
}

void TParam::Unbind() {
  value_.clear();
  length_ = 0;
  bound_ = false;
}

// ---- TQuery -----------------------------------------------------------------

TQuery::TQuery(TComponent* AOwner) : TComponent(AOwner) {
  sql_.OnChange = [this] { TextChanged(); };
}

TQuery::~TQuery() {
  sql_.OnChange = nullptr;
  ConnectionClosing();
}

void TQuery::CheckInactive() const {
  if (active_) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TQuery::SetDatabaseName(const std::string& value) {
  CheckInactive();
  if (value == databaseName_) return;
  ConnectionClosing();
  databaseName_ = value;
}

void TQuery::SetParamCheck(bool value) {
  if (value == paramCheck_) return;
  paramCheck_ = value;
  TextChanged();
}

void TQuery::SetActive(bool value) {
  if (value)
    Open();
  else
    Close();
}

// The program clears and fills the update's text before every ExecSQL, row
// after row: nothing here may allocate once the buffers have their size.
void TQuery::TextChanged() {
  Close();
  text_.clear();
  for (const std::string& line : sql_.Lines()) {
    text_ += line;
    text_ += "\r\n";
  }
  if (paramCheck_) {
    BuildParams();
  } else {
    odbcText_ = text_;
    markers_.assign(params_.begin(), params_.end());
  }
}

// ":name" outside quoted text and comments is a marker; "::" (a cast) is not.
// GBK characters are taken whole: a trail byte may be a backslash.
void TQuery::BuildParams() {
  oldParams_.swap(params_);
  params_.clear();
  markers_.clear();
  odbcText_.clear();
  const std::string& s = text_;
  const size_t n = s.size();
  size_t i = 0;
  auto copyChar = [&] {
    if (IsLead(s[i]) && i + 1 < n) odbcText_ += s[i++];
    odbcText_ += s[i++];
  };
  while (i < n) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      // E'...' lets a backslash hide the next character, quote included.
      const bool escapes = c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                           (i < 2 || !IsNameChar(s[i - 2]));
      odbcText_ += s[i++];
      while (i < n) {
        if (escapes && s[i] == '\\' && i + 1 < n) {
          odbcText_ += s[i++];
          copyChar();
        } else if (s[i] == c) {
          odbcText_ += s[i++];
          if (i < n && s[i] == c) {
            odbcText_ += s[i++];  // doubled: still inside
          } else {
            break;
          }
        } else {
          copyChar();
        }
      }
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') copyChar();
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      odbcText_.append("/*");
      i += 2;
      while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) copyChar();
      if (i < n) {
        odbcText_.append("*/");
        i += 2;
      }
    } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
      odbcText_.append("::");
      i += 2;
    } else if (c == ':' && i + 1 < n && IsNameChar(s[i + 1])) {
      size_t b = ++i;
      while (i < n && IsNameChar(s[i])) i += IsLead(s[i]) && i + 1 < n ? 2 : 1;
      UseParam(s.data() + b, i - b);
      odbcText_ += '?';
    } else {
      copyChar();
    }
  }
  // A name that stayed keeps its value (as a one-step change of the text
  // would leave it); one that went loses it.
  for (TParam* p : oldParams_)
    if (std::find(params_.begin(), params_.end(), p) == params_.end()) p->Unbind();
  oldParams_.clear();
}

void TQuery::UseParam(const char* name, size_t length) {
  TParam* found = nullptr;
  for (TParam* p : params_)
    if (odbc::SameName(name, length, p->name_)) found = p;
  if (!found) {
    for (TParam* p : oldParams_)
      if (odbc::SameName(name, length, p->name_)) found = p;
    if (!found) {
      for (auto& p : paramStore_)
        if (odbc::SameName(name, length, p->name_)) {
          found = p.get();
          found->Unbind();
        }
    }
    if (!found) {
      paramStore_.emplace_back(new TParam(std::string(name, length)));
      found = paramStore_.back().get();
    }
    params_.push_back(found);
  }
  markers_.push_back(found);
}

TParam* TQuery::ParamByName(const std::string& name) const {
  for (TParam* p : params_)
    if (odbc::SameName(p->name_, name)) return p;
  DatabaseError(Format("Parameter '%s' not found", name.c_str()), this);
}

// The statement lives on the database's connection until that closes; it is
// found by name in the default session only when there is none yet.
void TQuery::Statement() {
  if (hstmt_ != SQL_NULL_HSTMT) return;
  TDatabase* db = Session()->FindDatabase(databaseName_);
  if (!db || !db->Connected()) DatabaseError(Format("Database '%s' is not open", databaseName_.c_str()), this);
  SQLHSTMT made = SQL_NULL_HSTMT;
  ODBC_DBC(db->Handle(), SQLAllocHandle(SQL_HANDLE_STMT, db->Handle(), &made));
  hstmt_ = made;
  database_ = db;
  db->Attach(this);
  prepared_ = false;
  bindings_.clear();
}

void TQuery::Execute() {
  Statement();
  if (!prepared_ || preparedText_ != odbcText_) {
    prepared_ = false;
    bindings_.clear();
    SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
    ODBC_STMT(hstmt_, SQLPrepare(hstmt_, Text(odbcText_), Length(odbcText_)));
    preparedText_ = odbcText_;
    prepared_ = true;
  }
  bindings_.resize(markers_.size(), Binding{nullptr, nullptr, 0});
  for (size_t i = 0; i < markers_.size(); ++i) {
    TParam* p = markers_[i];
    if (!p->bound_) DatabaseError(Format("No value for parameter '%s'", p->name_.c_str()), this);
    // The size given is the buffer's, so a shorter or equal value needs no
    // new binding: the driver reads length_ at each execution.
    const char* data = p->value_.data();
    const SQLULEN size = std::max<SQLULEN>(p->value_.capacity(), 1);
    Binding& b = bindings_[i];
    if (b.param == p && b.data == data && b.size == size) continue;
    b = Binding{nullptr, nullptr, 0};
    ODBC_STMT(hstmt_, SQLBindParameter(hstmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                       SQL_VARCHAR, size, 0, const_cast<char*>(data), static_cast<SQLLEN>(size),
                                       &p->length_));
    b = Binding{p, data, size};
  }
  ODBC_STMT(hstmt_, SQLExecute(hstmt_), true);
}

void TQuery::Open() {
  if (active_) return;
  Execute();
  try {
    SQLSMALLINT columns = 0;
    ODBC_STMT(hstmt_, SQLNumResultCols(hstmt_, &columns));
    if (columns <= 0) DatabaseError("Query does not return a result set", this);
    fields_.clear();
    std::vector<SQLCHAR> name(128);
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      ODBC_STMT(hstmt_, SQLDescribeCol(hstmt_, c, name.data(), static_cast<SQLSMALLINT>(name.size()), &length,
                                       &type, &size, &digits, &nullable));
      if (static_cast<size_t>(length) >= name.size()) {
        name.resize(static_cast<size_t>(length) + 1);
        ODBC_STMT(hstmt_, SQLDescribeCol(hstmt_, c, name.data(), static_cast<SQLSMALLINT>(name.size()), &length,
                                         &type, &size, &digits, &nullable));
      }
      fields_.emplace_back(new TField(std::string(reinterpret_cast<const char*>(name.data()),
                                                  static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)))));
    }
    active_ = true;
    eof_ = false;
    FetchRow();
  } catch (...) {
    active_ = false;
    eof_ = true;
    fields_.clear();
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    throw;
  }
}

void TQuery::Close() {
  if (!active_) return;
  active_ = false;
  eof_ = true;
  fields_.clear();
  if (hstmt_ != SQL_NULL_HSTMT) SQLFreeStmt(hstmt_, SQL_CLOSE);  // a lost connection fails here; nothing to do
}

void TQuery::Next() {
  if (!active_) DatabaseError("Cannot perform this operation on a closed dataset", this);
  if (!eof_) FetchRow();
}

// Every value of the row is read on arrival, so a field read twice costs
// nothing and the update may run on the connection in between.
void TQuery::FetchRow() {
  SQLRETURN rc = ODBC_STMT(hstmt_, SQLFetch(hstmt_), true);
  if (rc == SQL_NO_DATA) {
    eof_ = true;  // the fields keep the last row, as at the end of a walk
    return;
  }
  for (size_t i = 0; i < fields_.size(); ++i) ReadValue(static_cast<SQLUSMALLINT>(i + 1), fields_[i].get());
}

void TQuery::ReadValue(SQLUSMALLINT column, TField* field) {
  std::vector<char>& v = fetched_;
  if (v.size() < 256) v.resize(256);
  size_t got = 0;
  for (;;) {
    const size_t room = v.size() - got;  // the terminator included
    SQLLEN available = 0;
    SQLRETURN rc = ODBC_STMT(hstmt_,
                             SQLGetData(hstmt_, column, SQL_C_CHAR, &v[got], static_cast<SQLLEN>(room), &available),
                             true);
    if (rc == SQL_NO_DATA) break;
    if (available == SQL_NULL_DATA) {
      field->value_.clear();
      field->null_ = true;
      return;
    }
    if (available != SQL_NO_TOTAL && static_cast<size_t>(available) < room) {
      got += static_cast<size_t>(available);
      break;
    }
    // Cut short. Count what arrived rather than assume room - 1: a driver
    // may stop before a character it would have to split. Text holds no
    // zero bytes.
    const size_t arrived = strnlen(&v[got], room - 1);
    got += arrived;
    size_t want = v.size() * 2;
    if (available != SQL_NO_TOTAL) want = std::max(want, got + static_cast<size_t>(available) - arrived + 1);
    v.resize(want);
  }
  field->value_.assign(v.data(), got);  // within its capacity after the first rows
  field->null_ = false;
}

TField* TQuery::FindField(const std::string& name) const {
  for (const auto& f : fields_)
    if (odbc::SameName(f->name_, name)) return f.get();
  return nullptr;
}

TField* TQuery::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError(Format("Field '%s' not found", name.c_str()), this);
  return f;
}

void TQuery::ExecSQL() {
  CheckInactive();
  Execute();
  // A statement that did return rows must not keep its cursor open for the
  // next execution.
  SQLSMALLINT columns = 0;
  if (SQL_SUCCEEDED(SQLNumResultCols(hstmt_, &columns)) && columns > 0) SQLFreeStmt(hstmt_, SQL_CLOSE);
}

long long TQuery::RowsAffected() const {
  if (hstmt_ == SQL_NULL_HSTMT) return -1;
  SQLLEN rows = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(hstmt_, &rows))) return -1;
  return rows;
}

void TQuery::ConnectionClosing() noexcept {
  Close();
  if (hstmt_ != SQL_NULL_HSTMT) {
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
    hstmt_ = SQL_NULL_HSTMT;
  }
  if (database_) {
    database_->Detach(this);
    database_ = nullptr;
  }
  prepared_ = false;
  bindings_.clear();
}

void TQuery::SetProperty(const std::string& name, const TPropValue& value) {
  if (name == "DatabaseName") {
    SetDatabaseName(value.AsString());
  } else if (name == "ParamCheck") {
    SetParamCheck(value.AsBool());
  } else if (name == "RequestLive") {
    SetRequestLive(value.AsBool());
  } else if (name == "SQL.Strings") {
    if (value.kind != TPropValue::List) throw EReadError("Invalid property value");
    sql_.Assign(value.items);
  } else if (name == "Left" || name == "Top") {
    // Where the designer placed the component on its module; nothing to show.
    value.AsInt();
  } else {
    TComponent::SetProperty(name, value);
  }
}
