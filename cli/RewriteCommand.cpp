/*
 * Parsing fills the option members through references bound in the constructor, so the object must
 * stay in place until then. Run loads the list into a table, builds the packet in memory and sends
 * it to standard output.
 */
#include "cli/RewriteCommand.h"

#include <cerrno>
#include <iostream>

#include "core/base/QvError.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/table/ListTable.h"

namespace qvtl::cli {

RewriteCommand::RewriteCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "rewrite", "Load a list file and write it to standard output as the importer writes it")) {
  AddListKindOption(*command_, kind_);
  command_->add_flag("--utf8", utf8_, "Write the UTF-8 form of the packet instead of the plain form");
  AddCodePageOption(*command_, codePageName_);
  command_->add_option("LISTFILE", file_, "The list file to load")->type_name("FILE")->required();
  command_->footer(
      "The packet goes to standard output byte for byte, nothing before or after it; on failure\n"
      "nothing is written there and the message goes to standard error.\n\n"
      "Example: qvtl rewrite EmailList.xml > EmailList.rewritten.xml\n\n"
      "Exit status: 0 written, 1 the file did not load or could not be written, 2 usage error.");
}

int RewriteCommand::Run() const {
  // Opened outside the try because the handler needs it to print the message; what this call
  // throws goes on to the caller.
  const auto codePage = OpenCodePage(codePageName_);
  std::string packet;
  try {
    ListTable table(codePage);
    LoadListFile(table, file_, KindFor(file_, kind_), codePage);
    // The packet is complete before any byte is written, so a failure up to here leaves standard
    // output empty.
    packet = WriteListPacket(table, utf8_ ? PacketForm::Utf8Xml : PacketForm::PlainXml);
  } catch (const std::exception& error) {
    std::cerr << ForTerminal(MessageOf(error), *codePage) << std::endl;
    return kExitFailed;
  }
  if (!WriteStandardOutput(packet)) {
    // Nothing may come between the failed write and this read of errno, or the reason could be
    // lost.
    ReportStandardOutputFailure(errno);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace qvtl::cli
