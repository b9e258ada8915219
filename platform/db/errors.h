// Errors of the database layer. Every failure is thrown as a DbError that
// carries the database engine's number and text for the fault, because
// callers show "<description>-<number>" to the operator and
// some of them branch on the number (3011 for a missing table, 3021 for an
// empty catalog).
#pragma once

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vor::db {

// The error numbers this layer raises, with their texts. "{}" stands for the
// object the message names (a path, a table, a field).
namespace err {
inline constexpr int ObjectNotSet = 91;            // The object is not set.
inline constexpr int EngineError = 3000;           // Database engine error ({}): {}.
inline constexpr int InvalidArgument = 3001;       // Invalid argument.
inline constexpr int TableLocked = 3008;           // The table '{}' is locked by another user ...
inline constexpr int TableExists = 3010;           // Table '{}' already exists.
inline constexpr int ObjectNotFound = 3011;        // ... could not find the object '{}' ...
inline constexpr int NoCurrentIndex = 3019;        // Operation invalid without a current index.
inline constexpr int NoEditInProgress = 3020;      // Update or CancelUpdate without AddNew or Edit.
inline constexpr int NoCurrentRecord = 3021;       // No current record.
inline constexpr int DuplicateKey = 3022;          // ... would create duplicate values in the index ...
inline constexpr int FileNotFound = 3024;          // Could not find file '{}'.
inline constexpr int DiskFull = 3026;              // Not enough space on disk.
inline constexpr int ReadOnly = 3027;              // Cannot update. Database or object is read-only.
inline constexpr int BadAccount = 3029;            // Not a valid account name or password.
inline constexpr int NoTransaction = 3034;         // ... commit or rollback without BeginTrans ...
inline constexpr int DiskError = 3043;             // Disk or network error.
inline constexpr int InvalidPath = 3044;           // '{}' is not a valid path. ...
inline constexpr int CorruptDatabase = 3049;       // Cannot open database '{}'. ... may be corrupt.
inline constexpr int CannotOpenFile = 3051;        // ... cannot open the file '{}' ... need permission ...
inline constexpr int NullInKey = 3058;             // Index or primary key cannot contain a Null value.
inline constexpr int UnknownQueryField = 3061;     // Too few parameters. Expected 1. ('{}')
inline constexpr int InputTableNotFound = 3078;    // ... cannot find the input table or query '{}' ...
inline constexpr int InvalidName = 3125;           // '{}' isn't a valid name. ...
inline constexpr int BadSqlStatement = 3129;       // Invalid SQL statement; expected ... 'SELECT' ...
inline constexpr int SyntaxFrom = 3131;            // Syntax error in FROM clause.
inline constexpr int SyntaxOrderBy = 3138;         // Syntax error in ORDER BY clause.
inline constexpr int FieldTooSmall = 3163;         // The field is too small to accept ...
inline constexpr int FieldNotUpdatable = 3164;     // Field cannot be updated.
inline constexpr int RecordDeleted = 3167;         // Record is deleted.
inline constexpr int FieldExists = 3191;           // Cannot define field more than once.
inline constexpr int DatabaseExists = 3204;        // Database already exists.
inline constexpr int TableInUse = 3211;            // ... could not lock table '{}' because it is in use ...
inline constexpr int InvalidOperation = 3219;      // Invalid operation.
inline constexpr int NotSupported = 3251;          // Operation is not supported for this type of object.
inline constexpr int InvalidFieldType = 3259;      // Invalid field data type.
inline constexpr int Locked = 3260;                // Could not update; currently locked by another user.
inline constexpr int NoFieldDefined = 3264;        // No field defined--cannot append TableDef or Index.
inline constexpr int ItemNotFound = 3265;          // Item not found in this collection.
inline constexpr int FieldInIndex = 3280;          // Cannot delete a field that is part of an index ...
inline constexpr int PrimaryKeyExists = 3283;      // Primary key already exists.
inline constexpr int IndexExists = 3284;           // Index already exists.
inline constexpr int RequiredField = 3314;         // The field '{}' cannot contain a Null value ...
inline constexpr int ZeroLength = 3315;            // Field '{}' cannot be a zero-length string.
inline constexpr int UnrecognizedFormat = 3343;    // Unrecognized database format '{}'.
inline constexpr int NumericOverflow = 3349;       // Numeric field overflow.
inline constexpr int OpenedExclusively = 3356;     // ... already opened exclusively by another user ...
inline constexpr int InvalidFieldInIndex = 3409;   // Invalid field definition '{}' in definition of index ...
inline constexpr int ObjectClosed = 3420;          // Object invalid or no longer set.
inline constexpr int ConversionError = 3421;       // Data type conversion error.
inline constexpr int CriteriaMismatch = 3464;      // Data type mismatch in criteria expression.
inline constexpr int NotAnIndex = 3800;            // '{}' is not an index in this table.
}  // namespace err

struct ErrorText {
  int number;
  const char* text;
};

// The texts, in number order, as callers show them; the engine is called
// "the database engine".
inline constexpr ErrorText kErrorTexts[] = {
    {err::ObjectNotSet, "The object is not set."},
    {err::EngineError, "Database engine error ({}): {}."},
    {err::InvalidArgument, "Invalid argument."},
    {err::TableLocked,
     "The table '{}' is already opened exclusively by another user, or it is locked by another process and "
     "cannot be read now."},
    {err::TableExists, "Table '{}' already exists."},
    {err::ObjectNotFound,
     "The database engine could not find the object '{}'. Make sure the object exists and that you spell its "
     "name and the path name correctly."},
    {err::NoCurrentIndex, "Operation invalid without a current index."},
    {err::NoEditInProgress, "Update or CancelUpdate without AddNew or Edit."},
    {err::NoCurrentRecord, "No current record."},
    {err::DuplicateKey,
     "The changes you requested to the table were not successful because they would create duplicate values in "
     "the index, primary key, or relationship. Change the data in the field or fields that contain duplicate "
     "data, remove the index, or redefine the index to permit duplicate entries and try again."},
    {err::FileNotFound, "Could not find file '{}'."},
    {err::DiskFull, "Not enough space on disk."},
    {err::ReadOnly, "Cannot update. Database or object is read-only."},
    {err::BadAccount, "Not a valid account name or password."},
    {err::NoTransaction, "You tried to commit or rollback a transaction without first beginning a transaction."},
    {err::DiskError, "Disk or network error."},
    {err::InvalidPath,
     "'{}' is not a valid path. Make sure that the path name is spelled correctly and that you are connected to "
     "the server on which the file resides."},
    {err::CorruptDatabase,
     "Cannot open database '{}'. It may not be a database that your application recognizes, or the file may be "
     "corrupt."},
    {err::CannotOpenFile,
     "The database engine cannot open the file '{}'. It is already opened exclusively by another user, or you "
     "need permission to view and write its data."},
    {err::NullInKey, "Index or primary key cannot contain a Null value."},
    {err::UnknownQueryField, "Too few parameters. Expected 1. ('{}' is not a field of the table.)"},
    {err::InputTableNotFound,
     "The database engine cannot find the input table or query '{}'. Make sure it exists and that its name is "
     "spelled correctly."},
    {err::InvalidName,
     "'{}' isn't a valid name. Make sure that it doesn't include invalid characters or punctuation and that it "
     "isn't too long."},
    {err::BadSqlStatement, "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."},
    {err::SyntaxFrom, "Syntax error in FROM clause."},
    {err::SyntaxOrderBy, "Syntax error in ORDER BY clause."},
    {err::FieldTooSmall,
     "The field is too small to accept the amount of data you attempted to add. Try inserting or pasting less "
     "data."},
    {err::FieldNotUpdatable, "Field cannot be updated."},
    {err::RecordDeleted, "Record is deleted."},
    {err::FieldExists, "Cannot define field more than once."},
    {err::DatabaseExists, "Database already exists."},
    {err::TableInUse,
     "The database engine could not lock table '{}' because it is already in use by another person or process."},
    {err::InvalidOperation, "Invalid operation."},
    {err::NotSupported, "Operation is not supported for this type of object."},
    {err::InvalidFieldType, "Invalid field data type."},
    {err::Locked, "Could not update; currently locked by another user."},
    {err::NoFieldDefined, "No field defined--cannot append TableDef or Index."},
    {err::ItemNotFound, "Item not found in this collection."},
    {err::FieldInIndex, "Cannot delete a field that is part of an index or is needed by the system."},
    {err::PrimaryKeyExists, "Primary key already exists."},
    {err::IndexExists, "Index already exists."},
    {err::RequiredField,
     "The field '{}' cannot contain a Null value because the Required property for this field is set to True. "
     "Enter a value in this field."},
    {err::ZeroLength, "Field '{}' cannot be a zero-length string."},
    {err::UnrecognizedFormat, "Unrecognized database format '{}'."},
    {err::NumericOverflow, "Numeric field overflow."},
    {err::OpenedExclusively,
     "You attempted to open a database that is already opened exclusively by another user. Try again when the "
     "database is available."},
    {err::InvalidFieldInIndex, "Invalid field definition '{}' in definition of index or relationship."},
    {err::ObjectClosed, "Object invalid or no longer set."},
    {err::ConversionError, "Data type conversion error."},
    {err::CriteriaMismatch, "Data type mismatch in criteria expression."},
    {err::NotAnIndex, "'{}' is not an index in this table."},
};

// The text of `number` with its "{}" filled from `args` (texts without a
// placeholder ignore them).
template <class... Args>
std::string errorText(int number, const Args&... args) {
  for (const auto& e : kErrorTexts) {
    if (e.number == number) return fmt::format(fmt::runtime(e.text), args...);
  }
  return fmt::format("Database engine error {}.", number);
}

// A failure of the database layer: the error number, its text, and the
// object kind that raised it ("DAO.Recordset"): what callers show and
// branch on.
class DbError : public std::runtime_error {
 public:
  DbError(int number, std::string description, std::string source = "DAO.Database")
      : std::runtime_error(description), number_(number), description_(std::move(description)),
        source_(std::move(source)) {}

  int number() const { return number_; }
  const std::string& description() const { return description_; }
  const std::string& source() const { return source_; }
  void setSource(std::string source) { source_ = std::move(source); }

 private:
  int number_;
  std::string description_;
  std::string source_;
};

// Throws the error `number` with its standard text.
template <class... Args>
[[noreturn]] void raise(int number, const Args&... args) {
  throw DbError(number, errorText(number, args...));
}

}  // namespace vor::db
