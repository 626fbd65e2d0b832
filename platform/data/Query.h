// SQL text run on an open database of the default session: a select walked
// row by row, or a statement that yields no rows.
#pragma once

#include <windows.h>

#include <sql.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataError.h"
#include "platform/gui/Classes.h"

class TDatabase;

// One column of the current row.
class TField {
 public:
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return name_; }
  // The value as text whatever the column's type, whole; "" for NULL. Valid
  // until the query moves on or closes.
  const std::string& AsString() const { return value_; }
  bool IsNull() const { return null_; }

 private:
  friend class TQuery;
  explicit TField(std::string name) : name_(std::move(name)) {}
  std::string name_;
  std::string value_;
  bool null_ = true;
};

// A ":name" of the SQL text. The value goes to the driver as text, byte for
// byte, bound to every place the name appears.
class TParam {
 public:
  TParam(const TParam&) = delete;
  TParam& operator=(const TParam&) = delete;

  const std::string& Name() const { return name_; }
  void SetAsString(const std::string& value);
  const std::string& AsString() const { return value_; }
  // False until a value is given; a changed SQL text takes the values away.
  bool Bound() const { return bound_; }

 private:
  friend class TQuery;
  explicit TParam(std::string name) : name_(std::move(name)) {}
  void Unbind();
  std::string name_;
  std::string value_;
  SQLLEN length_ = 0;  // read by the driver at execution
  bool bound_ = false;
};

class TQuery : public TComponent {
 public:
  explicit TQuery(TComponent* AOwner);
  ~TQuery() override;
  const char* ClassName() const override { return "TQuery"; }

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  // With ParamCheck, every change of the text rebuilds the parameters from
  // its ":name" markers.
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value);
  // Kept for the stored descriptions: results are read-only.
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool value) { requestLive_ = value; }

  // Any change closes the query.
  TStringList& SQL() { return sql_; }
  const TStringList& SQL() const { return sql_; }

  int ParamCount() const { return static_cast<int>(params_.size()); }
  TParam* Params(int i) const { return params_.at(static_cast<size_t>(i)); }
  TParam* ParamByName(const std::string& name) const;

  // Runs the select and moves to its first row.
  void Open();
  void Close();
  bool Active() const { return active_; }
  void SetActive(bool value);
  // True past the last row (at once for an empty result) and when closed.
  bool Eof() const { return !active_ || eof_; }
  void Next();

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int i) const { return fields_.at(static_cast<size_t>(i)).get(); }
  TField* FindField(const std::string& name) const;
  TField* FieldByName(const std::string& name) const;

  // Runs a statement that yields no rows; touching no row is no error.
  void ExecSQL();
  // Rows the last ExecSQL touched, -1 when the driver cannot tell.
  long long RowsAffected() const;

  void SetProperty(const std::string& name, const TPropValue& value) override;

 private:
  friend class TDatabase;
  void TextChanged();
  void BuildParams();
  void UseParam(const char* name, size_t length);
  void CheckInactive() const;
  void Statement();
  void Execute();
  void FetchRow();
  void ReadValue(SQLUSMALLINT column, TField* field);
  void ConnectionClosing() noexcept;

  std::string databaseName_;
  bool paramCheck_ = true;
  bool requestLive_ = false;
  TStringList sql_;

  std::string text_;      // the lines as the program gave them
  std::string odbcText_;  // with "?" for each marker
  std::vector<std::unique_ptr<TParam>> paramStore_;  // every name this query has seen
  std::vector<TParam*> params_;                      // the current list, by first appearance
  std::vector<TParam*> oldParams_;                   // spare list for rebuilding
  std::vector<TParam*> markers_;                     // one per "?", in order

  // What the driver holds, so that only what changed is prepared or bound
  // again: the per-row update is set anew before every ExecSQL.
  struct Binding {
    const TParam* param;
    const char* data;
    SQLULEN size;
  };
  TDatabase* database_ = nullptr;
  SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
  bool prepared_ = false;
  std::string preparedText_;
  std::vector<Binding> bindings_;

  bool active_ = false;
  bool eof_ = true;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<char> fetched_;  // where SQLGetData writes, kept from row to row
};
