/*
 * Points the operator callbacks of a MuPDF processor at forwarding functions, so that a processor
 * in a chain need write only the handlers it changes. MuPDF skips an operator whose callback is
 * null, so a slot left unset would drop that operator from the output. Existing callbacks are
 * overwritten, so a processor's own handlers must be set after this call.
 */
#include "document/annots/removal/processor_chain.h"

namespace oz {

// The callback's type selects the signature, and the member pointer, a template argument, gives
// each slot a function of its own.
#define OZ_FORWARD(op) super.op = Forward<decltype(pdf_processor::op)>::call<&pdf_processor::op>

void forward_every_operator(pdf_processor& super) {
  OZ_FORWARD(op_w); OZ_FORWARD(op_j); OZ_FORWARD(op_J); OZ_FORWARD(op_M); OZ_FORWARD(op_d); OZ_FORWARD(op_ri);
  OZ_FORWARD(op_i); OZ_FORWARD(op_gs_begin); OZ_FORWARD(op_gs_BM); OZ_FORWARD(op_gs_ca); OZ_FORWARD(op_gs_CA);
  OZ_FORWARD(op_gs_SMask); OZ_FORWARD(op_gs_end); OZ_FORWARD(op_q); OZ_FORWARD(op_Q); OZ_FORWARD(op_cm);
  OZ_FORWARD(op_m); OZ_FORWARD(op_l); OZ_FORWARD(op_c); OZ_FORWARD(op_v); OZ_FORWARD(op_y); OZ_FORWARD(op_h);
  OZ_FORWARD(op_re); OZ_FORWARD(op_S); OZ_FORWARD(op_s); OZ_FORWARD(op_F); OZ_FORWARD(op_f); OZ_FORWARD(op_fstar);
  OZ_FORWARD(op_B); OZ_FORWARD(op_Bstar); OZ_FORWARD(op_b); OZ_FORWARD(op_bstar); OZ_FORWARD(op_n);
  OZ_FORWARD(op_W); OZ_FORWARD(op_Wstar);
  OZ_FORWARD(op_BT); OZ_FORWARD(op_ET); OZ_FORWARD(op_Tc); OZ_FORWARD(op_Tw); OZ_FORWARD(op_Tz);
  OZ_FORWARD(op_TL); OZ_FORWARD(op_Tf); OZ_FORWARD(op_Tr); OZ_FORWARD(op_Ts); OZ_FORWARD(op_Td);
  OZ_FORWARD(op_TD); OZ_FORWARD(op_Tm); OZ_FORWARD(op_Tstar); OZ_FORWARD(op_TJ); OZ_FORWARD(op_Tj);
  OZ_FORWARD(op_squote); OZ_FORWARD(op_dquote); OZ_FORWARD(op_d0); OZ_FORWARD(op_d1);
  OZ_FORWARD(op_CS); OZ_FORWARD(op_cs); OZ_FORWARD(op_SC_pattern); OZ_FORWARD(op_sc_pattern);
  OZ_FORWARD(op_SC_shade); OZ_FORWARD(op_sc_shade); OZ_FORWARD(op_SC_color); OZ_FORWARD(op_sc_color);
  OZ_FORWARD(op_G); OZ_FORWARD(op_g); OZ_FORWARD(op_RG); OZ_FORWARD(op_rg); OZ_FORWARD(op_K); OZ_FORWARD(op_k);
  OZ_FORWARD(op_BI); OZ_FORWARD(op_sh); OZ_FORWARD(op_Do_image); OZ_FORWARD(op_Do_form);
  OZ_FORWARD(op_MP); OZ_FORWARD(op_DP); OZ_FORWARD(op_BMC); OZ_FORWARD(op_BDC); OZ_FORWARD(op_EMC);
  OZ_FORWARD(op_BX); OZ_FORWARD(op_EX); OZ_FORWARD(op_gs_OP); OZ_FORWARD(op_gs_op); OZ_FORWARD(op_gs_OPM);
  // op_END stands for no PDF operator: MuPDF calls it when the content ends.
  OZ_FORWARD(op_gs_UseBlackPtComp); OZ_FORWARD(op_END);
}

#undef OZ_FORWARD

}  // namespace oz
