#include "document/qpdf/compact_pdf.h"

// qpdf 11 warns unless told that no old PointerHolder code is in use.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Pl_String.hh>

namespace oz {

CompactPdf compact_pdf(const std::string& pdf, const std::string& password) {
  QPDF doc;
  doc.setSuppressWarnings(true);
  doc.processMemoryFile("written copy", pdf.data(), pdf.size(), password.c_str());
  CompactPdf compact;
  compact.pages = int(QPDFPageDocumentHelper(doc).getAllPages().size());
  // Written straight into the result: a buffer of qpdf's and copies of it cost as much as the rewrite.
  compact.bytes.reserve(pdf.size());
  Pl_String out("written copy", nullptr, compact.bytes);
  QPDFWriter writer(doc);
  writer.setOutputPipeline(&out);
  writer.setObjectStreamMode(qpdf_o_generate);
  // Decoding and compressing every stream again was most of the rewrite's time and won nothing.
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(true);
  writer.write();  // keeps the encryption it read, as it does by default
  return compact;
}

}  // namespace oz
