#pragma once
// The system tables that hold forms and macros, as CreateTable reads a
// column list (name, FieldType code, ...). Header-only, so that tools which
// write sample forms need nothing of the designer but these names.
//
// A stored form is one SysForms row (TYP 0; TYP 1 marks a macro) and one
// SysFormElements row per element, in drawing order, told apart from other
// forms' rows only by FORMID. A macro's steps are SysMacroElements rows whose
// BELONG is the macro's ID.

#include <cstdint>
#include <string_view>

struct FormTableDefinition {
  std::u16string_view name;
  std::u16string_view columns;
};

inline constexpr std::u16string_view SysFormsName = u"SysForms";
inline constexpr std::u16string_view SysFormElementsName = u"SysFormElements";
inline constexpr std::u16string_view SysMacroElementsName = u"SysMacroElements";

inline constexpr FormTableDefinition FormTables[] = {
    {SysFormsName, u"ID,12,TYP,3,NAME,10,ATTRIBUTES,10,CREATE,9,MODIFIED,9,COMMENT,10"},
    {SysFormElementsName, u"FORMID,5,TYP,4,ATTRIBUTES,10,BLOB,11"},
    {SysMacroElementsName,
     u"BELONG,5,SUBNAME,10,CONDITION,10,COMMAND,3,ARG1,10,ARG2,10,ARG3,10,COMMENT,10"},
};

inline constexpr std::int32_t FormRowType = 0;
inline constexpr std::int32_t MacroRowType = 1;
