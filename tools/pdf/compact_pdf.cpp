#include "tools/pdf/compact_pdf.h"

// qpdf 11 warns unless told that no old PointerHolder code is in use.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace oz {

CompactPdf compact_pdf(const std::string& pdf) {
  QPDF doc;
  doc.setSuppressWarnings(true);
  doc.processMemoryFile("tool result", pdf.data(), pdf.size());
  int pages = int(QPDFPageDocumentHelper(doc).getAllPages().size());
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  // Decoding and compressing every stream again was most of the rewrite's time and won nothing.
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(true);
  writer.write();
  std::unique_ptr<Buffer> out(writer.getBuffer());
  return {std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize()), pages};
}

}  // namespace oz
