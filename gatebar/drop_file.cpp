#include "gatebar/drop_file.h"

#include "common/file_object.h"
#include "common/racing_names.h"
#include "common/raw_text.h"

namespace qlt::gatebar {

bool ReadDropFileLine(TextView path, DropFileLine& line) {
  FileObject dropFile;
  BindFileName(dropFile, path);
  OpenRegularTextForReading(dropFile);
  const NotedFile opened = NoteOpenFile(dropFile);
  ReadRawText(dropFile, line);
  const bool unchanged = UnchangedSinceNoted(dropFile, opened);
  CloseFileObject(dropFile);
  return unchanged;
}

UserName UserNameOf(const DropFileLine& line) {
  UserName name;
  StoreText(name, SliceText(line, drop_file::kNamePosition, drop_file::kNameWidth));
  return name;
}

NodeByte NodeOf(const DropFileLine& line) {
  NodeByte node;
  StoreText(node, SliceText(line, drop_file::kNodePosition, 1));
  return node;
}

}  // namespace qlt::gatebar
