/*
 * Holds the user-visible texts for adding, deleting, opening and writing attachments as inline
 * UTF-16 constants, so sources that include them share one definition; the %1, %2 and %3 markers
 * are left for the code that uses a text to fill in.
 */
#pragma once

namespace hetong::attachments {

// Messages of the attachment commands.
inline constexpr char16_t kNoContractText[] = u"还没有选择合同";
inline constexpr char16_t kConfirmDeleteText[] = u"确实要删除附件“%1”吗？";
inline constexpr char16_t kAddedText[] = u"附件已经添加！";
// %1 counts the files added and %2 those left out; the closing colon leads into a list of the
// latter.
inline constexpr char16_t kSomeNotAddedText[] = u"已添加 %1 个附件，以下 %2 个文件没有添加：";
inline constexpr char16_t kCancelledText[] =
    u"已取消添加附件：已添加 %1 个附件，其余 %2 个文件没有添加。";
inline constexpr char16_t kFailedBeforeCancelText[] = u"以下文件没有添加：";
inline constexpr char16_t kNotAddedLine[] = u"%1：%2";
inline constexpr char16_t kProgressTitle[] = u"添加附件";
// For the second of five files this reads “正在添加 a.png（2/5）”.
inline constexpr char16_t kProgressLabel[] = u"正在添加 %1（%2/%3）";
inline constexpr char16_t kGoneText[] = u"该附件已被删除。";
inline constexpr char16_t kNotShownText[] = u"附件图片无法显示：%1";
inline constexpr char16_t kNotWrittenText[] = u"无法写入文件 %1：%2";
inline constexpr char16_t kOpenCaption[] = u"打开";

// The picture open dialog's filter: every picture pattern first, then one entry per kind.
inline constexpr char16_t kPictureFilter[] =
    u"所有图片 (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.bmp *.ico *.emf *.wmf);;"
    u"PNG 图片 (*.png);;JPEG 图片 (*.jpg *.jpeg);;GIF 图片 (*.gif);;TIFF 图片 (*.tif *.tiff);;"
    u"位图 (*.bmp);;图标 (*.ico);;增强型图元文件 (*.emf);;图元文件 (*.wmf)";

}  // namespace hetong::attachments
