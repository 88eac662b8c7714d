// The two lists of the store: their table names, files, expected fields and text widths.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/store/ListFieldBinding.h"

namespace qvtl {

enum class AntiSpamList { Email, Domain };

namespace lists {

inline constexpr std::string_view kEmailComponent = "cdsEmailList";
inline constexpr std::string_view kDomainComponent = "cdsDomainList";
inline constexpr std::string_view kEmailFile = "EmailList.xml";
inline constexpr std::string_view kDomainFile = "DomainList.xml";

// The widths the store cuts its texts to, whatever width the file declares.
inline constexpr std::size_t kEmailWidth = 256;  // Email and Name
inline constexpr std::size_t kDomainWidth = 100;

// In the order the columns are bound: Email, Name, Friend; Domain, State.
inline constexpr std::array<ExpectedField, 3> kEmailFields{{
    {"Email", "String", 256},
    {"Name", "String", 256},
    {"Friend", "Boolean", 0},
}};
inline constexpr std::array<ExpectedField, 2> kDomainFields{{
    {"Domain", "String", 100},
    {"State", "SmallInt", 0},
}};

// State values of the Domain List.
inline constexpr int kStateFriend = 2;
inline constexpr int kStateEnemy = 3;

// What the store knows of one list. A row the import adds holds the text in each of the first
// `textFields` expected fields (the key field first) and the friend or enemy mark in the last.
struct ListDefinition {
  std::string_view component;
  std::string_view file;
  std::span<const ExpectedField> fields;
  std::size_t width;
  std::size_t textFields;
  int friendMark;
  int enemyMark;
};

inline constexpr ListDefinition kEmailList{kEmailComponent, kEmailFile, kEmailFields, kEmailWidth, 2, 1, 0};
inline constexpr ListDefinition kDomainList{kDomainComponent, kDomainFile, kDomainFields, kDomainWidth, 1,
                                            kStateFriend,     kStateEnemy};

constexpr const ListDefinition& DefinitionOf(AntiSpamList list) {
  return list == AntiSpamList::Email ? kEmailList : kDomainList;
}

}  // namespace lists
}  // namespace qvtl
