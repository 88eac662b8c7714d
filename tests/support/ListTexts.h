// The text of small Email List and Domain List packets, in the layout the writer gives them.
#pragma once

#include <string>
#include <string_view>

namespace qvtl::testing {

inline constexpr std::string_view kPlainHeader = "<?xml version=\"1.0\" standalone=\"yes\"?>  ";

// Appends `text` escaped exactly as the list file writer escapes attribute values: the nine
// characters it replaces, every other byte as it stands.
inline void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#013;";
        break;
      case '\n':
        out += "&#010;";
        break;
      case '\t':
        out += "&#009;";
        break;
      case '\\':
        out += "&#092;";
        break;
      default:
        out += c;
    }
  }
}

// The FIELD elements of the two lists as the mail application declares them.
inline constexpr std::string_view kEmailField =
    "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/>";
inline constexpr std::string_view kNameField =
    "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"256\"/>";
inline constexpr std::string_view kFriendField = "<FIELD attrname=\"Friend\" fieldtype=\"boolean\"/>";
inline constexpr std::string_view kDomainField =
    "<FIELD attrname=\"Domain\" fieldtype=\"string\" WIDTH=\"100\"/>";
inline constexpr std::string_view kStateField = "<FIELD attrname=\"State\" fieldtype=\"i2\"/>";
// An Email field too narrow for the list.
inline constexpr std::string_view kNarrowEmailField =
    "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"100\"/>";

// The PARAMS element the mail application writes for the Domain List.
inline constexpr std::string_view kDomainParams = "<PARAMS DEFAULT_ORDER=\"16385\" PRIMARY_KEY=\"1\"/>";

// The Email List's fields, with another Email or Friend field in place of the declared one.
inline std::string EmailFields(std::string_view email = kEmailField,
                               std::string_view friendField = kFriendField) {
  return std::string(email).append(kNameField).append(friendField);
}

inline std::string DomainFields(std::string_view state = kStateField) {
  return std::string(kDomainField).append(state);
}

inline const std::string kEmailFields = EmailFields();
inline const std::string kDomainFields = DomainFields();

// A whole packet: the FIELD elements, the PARAMS element, the rows.
inline std::string Packet(std::string_view fields, std::string_view rows = "",
                          std::string_view params = "<PARAMS/>") {
  std::string text(kPlainHeader);
  text.append("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>").append(fields).append("</FIELDS>");
  text.append(params).append("</METADATA><ROWDATA>").append(rows).append("</ROWDATA></DATAPACKET>");
  return text;
}

inline std::string EmailListText(std::string_view rows, std::string_view params = "<PARAMS/>") {
  return Packet(kEmailFields, rows, params);
}

inline std::string DomainListText(std::string_view rows, std::string_view params = kDomainParams) {
  return Packet(kDomainFields, rows, params);
}

}  // namespace qvtl::testing
