#pragma once

#include <QString>

// The caption each picture's artwork shows, as text in the chosen language: the accessible name and
// tooltip of the label or button that shows the picture. The artwork draws the same captions from
// assets/captions/<language>.cmake; tst_Translations holds the two tables to each other.
namespace Captions {

// "Query Data" for "QueryData.png", "Battery: pass" for "1-1.png"; the file name itself for a
// picture without a caption.
QString ofPicture(const QString &fileName);

// A caption as it is read out: "&Search:" and "搜索(&S)：" are "Search:" and "搜索："; "&&" is a drawn "&".
QString withoutMnemonic(QString text);

} // namespace Captions
