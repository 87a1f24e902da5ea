#pragma once

namespace hetong::contracts {

// Messages of the contract pages.
inline constexpr char16_t kChooseKindText[] = u"请选择收款还是付款";
inline constexpr char16_t kAskForAttachmentsText[] = u"请输入附件";
inline constexpr char16_t kDeletedText[] = u"合同删除成功！";
inline constexpr char16_t kNotAnAmountText[] = u"'%1' is not a valid floating point value";
inline constexpr char16_t kNotADateText[] = u"'%1' is not a valid date";
inline constexpr char16_t kNoContractText[] = u"没有选中的合同。";
inline constexpr char16_t kDeleteOnListPageText[] = u"请在“合同列表”页中选择要删除的合同。";
inline constexpr char16_t kContractGoneText[] = u"该合同已被删除。";
inline constexpr char16_t kNumberExistsText[] = u"合同编号“%1”已经存在，仍然保存吗？";
inline constexpr char16_t kConfirmDeleteText[] = u"确实要删除合同“%1”吗？";
// %2 lists what goes with the contract: "2 个附件、1 条收付计划".
inline constexpr char16_t kConfirmDeleteWithDependentsText[] =
    u"确实要删除合同“%1”吗？它的 %2也将一并删除。";
inline constexpr char16_t kNothingFoundText[] = u"没有找到匹配的合同";

// The first line of every contract list statement (refresh and search); the list query holds
// contracts exactly when its statement starts with it.
inline constexpr char16_t kListSelect[] =
    u"Select a.Id,b.CAPTION,a.hetongID,a.biaoti,a.qddate,a.jsdate,c.yonghu,a.jine,"
    u"( CASE a.leixin WHEN 0 THEN  '收入'else '支出' end ) as lex,a.jiafang,a.yifang,a.weizhi ";

}  // namespace hetong::contracts
