<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DocSettingUI</name>
    <message>
        <source>Doc Setting</source>
        <translation>文档设置</translation>
    </message>
    <message>
        <source>title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>header</source>
        <translation>页眉</translation>
    </message>
    <message>
        <source>footer</source>
        <translation>页脚</translation>
    </message>
    <message>
        <source>The %1 holds “%2” (U+%3), which documents cannot carry</source>
        <translation>%1中含有“%2”（U+%3），文档无法容纳该字符</translation>
    </message>
    <message>
        <source>The %1 is wider than the page: shorten it</source>
        <translation>%1超出页面宽度，请缩短</translation>
    </message>
    <message>
        <source>The %1 has %2 lines; the page holds %3 with the report</source>
        <translation>%1有 %2 行，与报告同页时最多容纳 %3 行</translation>
    </message>
    <message>
        <source>The %1 line %2 is wider than the page: break it into two lines</source>
        <translation>%1第 %2 行超出页面宽度，请分成两行</translation>
    </message>
    <message>
        <source>Not saved: this user cannot write %1. Settings can be changed by members of group dialout; the run log says why.</source>
        <translation>未保存：当前用户无法写入 %1。dialout 组的成员才能更改设置；原因见运行日志。</translation>
    </message>
</context>
<context>
    <name>ExitNotice</name>
    <message>
        <source>Tests not in the history yet</source>
        <translation>检测记录尚未存入历史记录</translation>
    </message>
    <message>
        <source>Close kestrel</source>
        <translation>关闭 kestrel</translation>
    </message>
    <message>
        <source>Keep kestrel open</source>
        <translation>保持 kestrel 打开</translation>
    </message>
</context>
<context>
    <name>HistoryCsv</name>
    <message>
        <source>Date and time</source>
        <translation>日期时间</translation>
    </message>
    <message>
        <source>UTC offset</source>
        <translation>UTC 时差</translation>
    </message>
    <message>
        <source>Workstation</source>
        <translation>工作站</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Registration</source>
        <translation>车牌号</translation>
    </message>
    <message>
        <source>Customer</source>
        <translation>客户</translation>
    </message>
    <message>
        <source>Battery model</source>
        <translation>电池型号</translation>
    </message>
    <message>
        <source>Tester date</source>
        <translation>检测仪日期</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Overall result</source>
        <translation>总体结果</translation>
    </message>
    <message>
        <source>Battery result</source>
        <translation>蓄电池结果</translation>
    </message>
    <message>
        <source>Battery voltage (V)</source>
        <translation>蓄电池电压 (V)</translation>
    </message>
    <message>
        <source>Measured rating</source>
        <translation>实测额定值</translation>
    </message>
    <message>
        <source>Internal resistance (mOhm)</source>
        <translation>内阻 (mΩ)</translation>
    </message>
    <message>
        <source>Battery percent</source>
        <translation>蓄电池百分比 (%)</translation>
    </message>
    <message>
        <source>Grounding result</source>
        <translation>接地结果</translation>
    </message>
    <message>
        <source>Grounding resistance (mOhm)</source>
        <translation>接地电阻 (mΩ)</translation>
    </message>
    <message>
        <source>Starter result</source>
        <translation>启动结果</translation>
    </message>
    <message>
        <source>Cranking voltage (V)</source>
        <translation>启动电压 (V)</translation>
    </message>
    <message>
        <source>Charging 3K result</source>
        <translation>充电 3K 结果</translation>
    </message>
    <message>
        <source>Charging 3K high (V)</source>
        <translation>充电 3K 高值 (V)</translation>
    </message>
    <message>
        <source>Charging 3K low (V)</source>
        <translation>充电 3K 低值 (V)</translation>
    </message>
    <message>
        <source>Charging 2K result</source>
        <translation>充电 2K 结果</translation>
    </message>
    <message>
        <source>Charging 2K high (V)</source>
        <translation>充电 2K 高值 (V)</translation>
    </message>
    <message>
        <source>Charging 2K low (V)</source>
        <translation>充电 2K 低值 (V)</translation>
    </message>
    <message>
        <source>Avg 2K result</source>
        <translation>纹波 2K 结果</translation>
    </message>
    <message>
        <source>Avg 2K voltage (V)</source>
        <translation>纹波 2K 电压 (V)</translation>
    </message>
</context>
<context>
    <name>HistoryModel</name>
    <message>
        <source>Date and time</source>
        <translation>日期时间</translation>
    </message>
    <message>
        <source>Registration</source>
        <translation>车牌号</translation>
    </message>
    <message>
        <source>Customer</source>
        <translation>客户</translation>
    </message>
    <message>
        <source>Battery model</source>
        <translation>电池型号</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>Workstation</source>
        <translation>工作站</translation>
    </message>
    <message>
        <source>%1 (incomplete: %2 of 9 missing)</source>
        <translation>%1（不完整：9 项中缺少 %2 项）</translation>
    </message>
    <message>
        <source>%1 (waiting to be sent)</source>
        <translation>%1（等待发送）</translation>
    </message>
    <message>
        <source>%1 (not kept yet, waiting)</source>
        <translation>%1（尚未保存，等待中）</translation>
    </message>
    <message>
        <source>Since the previous test of this battery: percentage %1 points, internal resistance %2 mΩ, measured rating %3</source>
        <translation>与该蓄电池上次检测相比：百分比 %1 个百分点，内阻 %2 mΩ，实测额定值 %3</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>变化</translation>
    </message>
</context>
<context>
    <name>HistoryRules</name>
    <message>
        <source>pass</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>attention</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>no result</source>
        <translation>无结果</translation>
    </message>
</context>
<context>
    <name>HistoryStatus</name>
    <message>
        <source>History off: the history database is from a newer kestrel; tests are not kept</source>
        <translation>历史记录已关闭：历史数据库来自更新版本的 kestrel；检测记录未保存</translation>
    </message>
    <message numerus="yes">
        <source>History server unreachable; tests waiting: %n</source>
        <translation>
            <numerusform>无法连接历史记录服务器；等待中的检测记录：%n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>History not writable; %n test(s) not kept yet, waiting</source>
        <translation>
            <numerusform>历史记录无法写入；%n 条检测记录尚未保存，正在等待</numerusform>
        </translation>
    </message>
    <message>
        <source>History: the damaged file was moved aside; tests are kept in a fresh one</source>
        <translation>历史记录：损坏的文件已移到一旁；检测记录保存在新文件中</translation>
    </message>
    <message>
        <source>History: the history file was deleted or replaced; tests are kept in the file now there</source>
        <translation>历史记录：历史文件已被删除或替换；检测记录保存在现有文件中</translation>
    </message>
    <message>
        <source>History: every test kept</source>
        <translation>历史记录：所有检测记录均已保存</translation>
    </message>
    <message>
        <source>The history server cannot be reached; this workstation&apos;s waiting tests are shown</source>
        <translation>无法连接历史记录服务器；显示本工作站等待中的检测记录</translation>
    </message>
    <message>
        <source>The history server refuses this workstation&apos;s user; ask whoever runs the server</source>
        <translation>历史记录服务器拒绝本工作站的用户；请联系服务器管理员</translation>
    </message>
    <message>
        <source>The history is busy in another program; try again in a moment</source>
        <translation>历史记录正被其他程序占用；请稍后再试</translation>
    </message>
    <message>
        <source>The history file is damaged; kestrel moves it aside and starts a fresh one</source>
        <translation>历史文件已损坏；kestrel 会将其移到一旁并新建文件</translation>
    </message>
    <message>
        <source>The history database driver is missing; reinstall kestrel</source>
        <translation>缺少历史数据库驱动；请重新安装 kestrel</translation>
    </message>
    <message>
        <source>The history is from a newer kestrel and cannot be read</source>
        <translation>历史记录来自更新版本的 kestrel，无法读取</translation>
    </message>
    <message>
        <source>The history cannot be read now</source>
        <translation>暂时无法读取历史记录</translation>
    </message>
    <message numerus="yes">
        <source>History off: database driver missing; %n test(s) waiting on disk</source>
        <translation>
            <numerusform>历史记录已关闭：缺少数据库驱动；%n 条检测记录在磁盘上等待</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>History and its spill file not writable; %n test(s) only in memory, lost if kestrel closes</source>
        <translation>
            <numerusform>历史记录及其暂存文件均无法写入；%n 条检测记录仅在内存中，关闭 kestrel 将会丢失</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n test(s) could not be written anywhere on this computer: neither the history nor its spill file in the Data and Config folders can be written. They are lost if kestrel closes now.</source>
        <translation>
            <numerusform>%n 条检测记录无法写入本机任何位置：Data 和 Config 文件夹中的历史记录及其暂存文件均无法写入。现在关闭 kestrel 将会丢失这些记录。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n test(s) are not on the history server yet. They are kept on this computer and sent when kestrel next starts and reaches the server.</source>
        <translation>
            <numerusform>%n 条检测记录尚未存入历史记录服务器。它们保存在本机，kestrel 下次启动并连上服务器时发送。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n test(s) are not in the history yet. They are kept on this computer and written to the history when kestrel next starts and can write it.</source>
        <translation>
            <numerusform>%n 条检测记录尚未存入历史记录。它们保存在本机，kestrel 下次启动且能写入历史记录时写入。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HistoryUI</name>
    <message>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>&amp;Search:</source>
        <translation>搜索(&amp;S)：</translation>
    </message>
    <message>
        <source>Registration or customer</source>
        <translation>车牌号或客户</translation>
    </message>
    <message>
        <source>&amp;From</source>
        <translation>从(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;to</source>
        <translation>至(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>打开(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>删除(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Export CSV...</source>
        <translation>导出 CSV(&amp;E)…</translation>
    </message>
    <message numerus="yes">
        <source>%n test(s) shown</source>
        <translation>
            <numerusform>显示 %n 条检测记录</numerusform>
        </translation>
    </message>
    <message>
        <source>That test is no longer kept</source>
        <translation>该检测记录已不存在</translation>
    </message>
    <message numerus="yes">
        <source>%n test(s) exported</source>
        <translation>
            <numerusform>已导出 %n 条检测记录</numerusform>
        </translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n kept test(s)? This cannot be undone.</source>
        <translation>
            <numerusform>删除 %n 条检测记录？此操作无法撤销。</numerusform>
        </translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Exporting...</source>
        <translation>正在导出……</translation>
    </message>
    <message>
        <source>Cancel export</source>
        <translation>取消导出</translation>
    </message>
    <message>
        <source>History not readable</source>
        <translation>无法读取历史记录</translation>
    </message>
    <message numerus="yes">
        <source>%n test(s) of this workstation waiting</source>
        <translation>
            <numerusform>本工作站 %n 条检测记录等待中</numerusform>
        </translation>
    </message>
    <message>
        <source>Test not opened</source>
        <translation>无法打开该检测记录</translation>
    </message>
    <message>
        <source>Delete failed</source>
        <translation>删除失败</translation>
    </message>
    <message>
        <source>Export cancelled; no file written</source>
        <translation>导出已取消；未写入文件</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>导出失败</translation>
    </message>
    <message numerus="yes">
        <source>Exporting %n test(s)...</source>
        <translation>
            <numerusform>正在导出 %n 条检测记录...</numerusform>
        </translation>
    </message>
    <message>
        <source>Exporting: %1 of %2 tests written</source>
        <translation>正在导出：已写入 %1 / %2 条检测记录</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n test(s) shown</source>
        <translation>
            <numerusform>显示 %1 / %n 条检测记录</numerusform>
        </translation>
    </message>
    <message>
        <source>history-%1.csv</source>
        <translation>历史记录-%1.csv</translation>
    </message>
    <message>
        <source>Follow-&amp;up list</source>
        <translation>回访名单(&amp;U)</translation>
    </message>
    <message numerus="yes">
        <source>The latest test of each vehicle that needs attention or whose battery percentage fell by more than %n point(s) since its previous test</source>
        <translation>
            <numerusform>每辆车的最近一次检测：需要注意，或蓄电池百分比比上次检测下降超过 %n 个百分点</numerusform>
        </translation>
    </message>
    <message>
        <source>This test has no registration number: a trend follows one vehicle</source>
        <translation>该检测记录没有车牌号：趋势只针对一辆车</translation>
    </message>
    <message>
        <source>T&amp;rend...</source>
        <translation>趋势(&amp;R)…</translation>
    </message>
    <message>
        <source>Exporting the follow-up list...</source>
        <translation>正在导出回访名单……</translation>
    </message>
    <message>
        <source>Exporting: %1 tests written</source>
        <translation>正在导出：已写入 %1 条检测记录</translation>
    </message>
    <message>
        <source>That test is not in the history yet: it opens once it is kept</source>
        <translation>该检测记录尚未存入历史记录：保存后即可打开</translation>
    </message>
    <message>
        <source>Tests not in the history yet cannot be deleted</source>
        <translation>尚未存入历史记录的检测记录无法删除</translation>
    </message>
</context>
<context>
    <name>MainUI</name>
    <message>
        <source>History of tests (Ctrl+H)</source>
        <translation>检测历史记录 (Ctrl+H)</translation>
    </message>
    <message>
        <source>USB Port</source>
        <translation>USB 端口</translation>
    </message>
    <message>
        <source>Customer</source>
        <translation>客户</translation>
    </message>
    <message>
        <source>Battery Model</source>
        <translation>电池型号</translation>
    </message>
    <message>
        <source>Test Date</source>
        <translation>测试日期</translation>
    </message>
    <message>
        <source>Reg. No.</source>
        <translation>车牌号</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>额定容量</translation>
    </message>
    <message>
        <source>Add to Report</source>
        <translation>添加到报告</translation>
    </message>
    <message>
        <source>Doc Settings</source>
        <translation>文档设置</translation>
    </message>
    <message>
        <source>Query Data</source>
        <translation>查询数据</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>Battery</source>
        <translation>蓄电池</translation>
    </message>
    <message>
        <source>Grounding</source>
        <translation>接地</translation>
    </message>
    <message>
        <source>Starter</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Charging 3K</source>
        <translation>充电 3K</translation>
    </message>
    <message>
        <source>Charging 2K</source>
        <translation>充电 2K</translation>
    </message>
    <message>
        <source>Average 2K</source>
        <translation>纹波 2K</translation>
    </message>
    <message>
        <source>no result</source>
        <translation>无结果</translation>
    </message>
    <message>
        <source>pass</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>attention</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>result 3</source>
        <translation>结果 3</translation>
    </message>
    <message>
        <source>replace</source>
        <translation>更换</translation>
    </message>
    <message>
        <source>result %1</source>
        <translation>结果 %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>No tester found. Check the cable; the user must be allowed to open serial ports (group dialout).</source>
        <translation>未找到检测仪。请检查连接线；当前用户须有权打开串口（dialout 组）。</translation>
    </message>
    <message>
        <source>No tester found. Check the cable.</source>
        <translation>未找到检测仪。请检查连接线。</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>%1: the customer or battery model typed is not in the report yet</source>
        <translation>%1：输入的客户或电池型号尚未加入报告</translation>
    </message>
    <message>
        <source>Customer or battery model typed but not added</source>
        <translation>已输入客户或电池型号，但尚未添加</translation>
    </message>
    <message>
        <source>Query not started: kestrel is busy; try again</source>
        <translation>未开始读取：kestrel 正忙，请重试</translation>
    </message>
    <message>
        <source>Reading the tester on %1...</source>
        <translation>正在从 %1 读取检测仪……</translation>
    </message>
    <message>
        <source>Reading the tester... %1 of %2</source>
        <translation>正在读取检测仪……第 %1 项，共 %2 项</translation>
    </message>
    <message>
        <source>Looking for the tester...</source>
        <translation>正在查找检测仪……</translation>
    </message>
    <message>
        <source>COM - %1</source>
        <translation>串口 - %1</translation>
    </message>
    <message>
        <source>No tester found</source>
        <translation>未找到检测仪</translation>
    </message>
    <message>
        <source>Tester found on %1</source>
        <translation>已在 %1 找到检测仪</translation>
    </message>
    <message>
        <source>the PDF could not be written (see the run log)</source>
        <translation>无法写入 PDF（详见运行日志）</translation>
    </message>
    <message>
        <source>%1: printing is switched off in main.ini (CloseDataPrinter=1)</source>
        <translation>%1：打印已在 main.ini 中关闭（CloseDataPrinter=1）</translation>
    </message>
    <message>
        <source>Printing is switched off in main.ini (CloseDataPrinter=1)</source>
        <translation>打印已在 main.ini 中关闭（CloseDataPrinter=1）</translation>
    </message>
    <message>
        <source>Printing is switched off (CloseDataPrinter=1 in main.ini)</source>
        <translation>打印已关闭（main.ini 中 CloseDataPrinter=1）</translation>
    </message>
    <message>
        <source>Printing is switched on again</source>
        <translation>打印已重新开启</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>已保存 %1</translation>
    </message>
    <message>
        <source>Not saved: %1</source>
        <translation>未保存：%1</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>kestrel is busy; try again</source>
        <translation>kestrel 正忙，请重试</translation>
    </message>
    <message>
        <source>Saving %1...</source>
        <translation>正在保存 %1……</translation>
    </message>
    <message>
        <source>Test read</source>
        <translation>检测数据已读取</translation>
    </message>
    <message>
        <source>Tester did not answer on %1</source>
        <translation>检测仪在 %1 上无应答</translation>
    </message>
    <message>
        <source>the document helper could not write it (details in the Run log)</source>
        <translation>文档助手无法写入（详见运行日志）</translation>
    </message>
    <message>
        <source>the document helper program is missing (SaveDataProcess in main.ini)</source>
        <translation>找不到文档助手程序（main.ini 中的 SaveDataProcess）</translation>
    </message>
    <message>
        <source>the document helper program could not be started</source>
        <translation>文档助手程序无法启动</translation>
    </message>
    <message>
        <source>the document helper ended before it took the report</source>
        <translation>文档助手在接收报告前已退出</translation>
    </message>
    <message>
        <source>the document helper ended while writing the document</source>
        <translation>文档助手在写入文档时退出</translation>
    </message>
    <message>
        <source>the document helper gave no answer in time</source>
        <translation>文档助手未及时应答</translation>
    </message>
    <message>
        <source>the export ended in an unknown way (details in the Run log)</source>
        <translation>导出以未知方式结束（详见运行日志）</translation>
    </message>
    <message>
        <source>Word 97-2003 document (*.doc)</source>
        <translation>Word 97-2003 文档 (*.doc)</translation>
    </message>
    <message>
        <source>Word document (*.docx)</source>
        <translation>Word 文档 (*.docx)</translation>
    </message>
    <message>
        <source>PDF document (*.pdf)</source>
        <translation>PDF 文档 (*.pdf)</translation>
    </message>
    <message>
        <source>the file name is empty</source>
        <translation>文件名为空</translation>
    </message>
    <message>
        <source>the path does not start at a drive or root folder</source>
        <translation>路径不是从驱动器或根目录开始</translation>
    </message>
    <message>
        <source>the file name is too long for the file system</source>
        <translation>文件名过长，文件系统无法保存</translation>
    </message>
    <message>
        <source>the folder does not exist</source>
        <translation>文件夹不存在</translation>
    </message>
    <message>
        <source>the folder is a file</source>
        <translation>该文件夹实为文件</translation>
    </message>
    <message>
        <source>a folder of that name is there</source>
        <translation>已有同名文件夹</translation>
    </message>
    <message>
        <source>the document there is read-only</source>
        <translation>该位置的文档为只读</translation>
    </message>
    <message>
        <source>the folder cannot be written</source>
        <translation>无法写入该文件夹</translation>
    </message>
    <message>
        <source>%1 V      
%2 V    %4
%3 V    %5</source>
        <translation>%1 V      
%2 V    %4
%3 V    %5</translation>
    </message>
    <message>
        <source>%6(V↓+V↑)/2 : %1 V
%7  V↑&lt;15.0V : %2 V %4
%8  V↓&lt;13.3V : %3 V %5</source>
        <translation>%6(V↓+V↑)/2 : %1 V
%7  V↑&lt;15.0V : %2 V %4
%8  V↓&lt;13.3V : %3 V %5</translation>
    </message>
    <message>
        <source>%6(V↓+V↑)/2 : %1 V
%7  V↑&lt;13.5V : %2 V %4
%8  V↓&lt;12.5V : %3 V %5</source>
        <translation>%6(V↓+V↑)/2 : %1 V
%7  V↑&lt;13.5V : %2 V %4
%8  V↓&lt;12.5V : %3 V %5</translation>
    </message>
    <message>
        <source>%1 V    %5
%2 %6
%3 mΩ
%4 %    %7</source>
        <translation>%1 V    %5
%2 %6
%3 mΩ
%4 %    %7</translation>
    </message>
    <message>
        <source>%8%1 V %5
%9%2 %6
%10%3 mΩ
%11%4 % %7</source>
        <translation>%8%1 V %5
%9%2 %6
%10%3 mΩ
%11%4 % %7</translation>
    </message>
    <message>
        <source>%1 mΩ   %2</source>
        <translation>%1 mΩ   %2</translation>
    </message>
    <message>
        <source>%3%1 mΩ%2</source>
        <translation>%3%1 mΩ%2</translation>
    </message>
    <message>
        <source>%2 V    %3</source>
        <translation>%2 V    %3</translation>
    </message>
    <message>
        <source>%5%2 V %3</source>
        <translation>%5%2 V %3</translation>
    </message>
    <message>
        <source>%1 V    %2</source>
        <translation>%1 V    %2</translation>
    </message>
    <message>
        <source>%3     &lt;0.50V : %1 V %2</source>
        <translation>%3     &lt;0.50V : %1 V %2</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stopping the query...</source>
        <translation>正在停止查询……</translation>
    </message>
    <message>
        <source>Test incomplete: %1 of %2 results missing. Query again</source>
        <translation>测试不完整：%2 项结果中缺少 %1 项，请重新查询</translation>
    </message>
    <message>
        <source>Tester stopped answering on %1: %2 of %3 results missing. Query again</source>
        <translation>%1 上的检测仪停止应答：%3 项结果中缺少 %2 项，请重新查询</translation>
    </message>
    <message>
        <source>The tester&apos;s replies on %1 could not be read: check the cable. Query again</source>
        <translation>无法读取 %1 上检测仪的应答：请检查连接线，然后重新查询</translation>
    </message>
    <message>
        <source>Tester disconnected during the query on %1: %2 of %3 results missing</source>
        <translation>查询期间 %1 上的检测仪已断开：%3 项结果中缺少 %2 项</translation>
    </message>
    <message>
        <source>Query stopped: %1 of %2 results read</source>
        <translation>查询已停止：已读取 %2 项结果中的 %1 项</translation>
    </message>
    <message>
        <source>%1 is not there: is the tester plugged in?</source>
        <translation>找不到 %1：检测仪是否已连接？</translation>
    </message>
    <message>
        <source>%1 is in use by another program</source>
        <translation>%1 正被其他程序占用</translation>
    </message>
    <message>
        <source>No permission to open %1 (group dialout)</source>
        <translation>无权打开 %1（dialout 组）</translation>
    </message>
    <message>
        <source>%1 is not a serial port: check SerialPortName in main.ini</source>
        <translation>%1 不是串口：请检查 main.ini 中的 SerialPortName</translation>
    </message>
    <message>
        <source>%1 could not be opened</source>
        <translation>无法打开 %1</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>Header</source>
        <translation>页眉</translation>
    </message>
    <message>
        <source>Footer</source>
        <translation>页脚</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Not printed: the printer could not be opened</source>
        <translation>未打印：无法打开打印机</translation>
    </message>
    <message>
        <source>Printed to %1</source>
        <translation>已打印到 %1</translation>
    </message>
    <message>
        <source>Printed</source>
        <translation>已打印</translation>
    </message>
    <message>
        <source>the path holds “%1” (U+%2), which the document helper cannot take (a PDF can)</source>
        <translation>路径中含有“%1”（U+%2），文档助手程序无法接收该字符（PDF 可以）</translation>
    </message>
    <message>
        <source>the path is %1 bytes long; the document helper takes at most %2 (a PDF has no such limit)</source>
        <translation>路径长 %1 字节，文档助手程序最多只能接收 %2 字节（PDF 没有此限制）</translation>
    </message>
    <message>
        <source>History status</source>
        <translation>历史记录状态</translation>
    </message>
</context>
<context>
    <name>ReportRules</name>
    <message>
        <source>%1-%2-%3</source>
        <comment>day, month, year of the tester&apos;s date</comment>
        <translation>%3-%2-%1</translation>
    </message>
</context>
<context>
    <name>TrendCharts</name>
    <message>
        <source>measured</source>
        <translation>实测</translation>
    </message>
    <message>
        <source>rated capacity</source>
        <translation>额定容量</translation>
    </message>
    <message>
        <source>high</source>
        <translation>高值</translation>
    </message>
    <message>
        <source>low</source>
        <translation>低值</translation>
    </message>
    <message>
        <source>Battery voltage (V)</source>
        <translation>蓄电池电压 (V)</translation>
    </message>
    <message>
        <source>Measured rating (%1)</source>
        <translation>实测额定值 (%1)</translation>
    </message>
    <message>
        <source>Battery percentage (%)</source>
        <translation>蓄电池百分比 (%)</translation>
    </message>
    <message>
        <source>Internal resistance (mΩ)</source>
        <translation>内阻 (mΩ)</translation>
    </message>
    <message>
        <source>Cranking voltage (V)</source>
        <translation>启动电压 (V)</translation>
    </message>
    <message>
        <source>Ripple (V)</source>
        <translation>纹波 (V)</translation>
    </message>
    <message>
        <source>Charging 3K (V)</source>
        <translation>充电 3K (V)</translation>
    </message>
    <message>
        <source>Charging 2K (V)</source>
        <translation>充电 2K (V)</translation>
    </message>
    <message>
        <source>battery %1</source>
        <translation>第 %1 块蓄电池</translation>
    </message>
</context>
<context>
    <name>TrendUI</name>
    <message>
        <source>Trend</source>
        <translation>趋势</translation>
    </message>
    <message>
        <source>&amp;Open test</source>
        <translation>打开检测(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Save vehicle report...</source>
        <translation>保存车辆报告(&amp;S)…</translation>
    </message>
    <message>
        <source>&amp;Print vehicle report...</source>
        <translation>打印车辆报告(&amp;P)…</translation>
    </message>
    <message>
        <source>Trend: %1</source>
        <translation>趋势：%1</translation>
    </message>
    <message>
        <source>new battery</source>
        <translation>更换蓄电池</translation>
    </message>
    <message>
        <source>Tests of %1</source>
        <translation>%1 的检测记录</translation>
    </message>
    <message>
        <source>Save vehicle report</source>
        <translation>保存车辆报告</translation>
    </message>
    <message>
        <source>PDF document (*.pdf)</source>
        <translation>PDF 文档 (*.pdf)</translation>
    </message>
    <message>
        <source>Reading the tests of %1...</source>
        <translation>正在读取 %1 的检测记录……</translation>
    </message>
    <message>
        <source>Trend not shown: %1</source>
        <translation>无法显示趋势：%1</translation>
    </message>
    <message>
        <source>No test of %1 is kept</source>
        <translation>没有 %1 的检测记录</translation>
    </message>
    <message>
        <source>%1    Customer: %2    Battery model: %3</source>
        <translation>%1    客户：%2    电池型号：%3</translation>
    </message>
    <message numerus="yes">
        <source>%n visit(s)</source>
        <translation>
            <numerusform>%n 次检测</numerusform>
        </translation>
    </message>
    <message>
        <source>vehicle-%1-%2.pdf</source>
        <translation>车辆-%1-%2.pdf</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>已保存 %1</translation>
    </message>
    <message>
        <source>Not saved: the PDF could not be written (see the run log)</source>
        <translation>未保存：无法写入 PDF（见运行日志）</translation>
    </message>
    <message>
        <source>Not printed: the printer could not be opened</source>
        <translation>未打印：无法打开打印机</translation>
    </message>
    <message>
        <source>Printed</source>
        <translation>已打印</translation>
    </message>
</context>
<context>
    <name>VehicleReport</name>
    <message numerus="yes">
        <source>%n visit(s) from %1 to %2</source>
        <translation>
            <numerusform>%1 至 %2 共 %n 次检测</numerusform>
        </translation>
    </message>
    <message>
        <source>Vehicle %1</source>
        <translation>车辆 %1</translation>
    </message>
    <message>
        <source>Customer: %1    Battery model: %2</source>
        <translation>客户：%1    电池型号：%2</translation>
    </message>
    <message>
        <source>Date and time</source>
        <translation>日期时间</translation>
    </message>
    <message>
        <source>Battery model</source>
        <translation>电池型号</translation>
    </message>
    <message>
        <source>Voltage (V)</source>
        <translation>电压 (V)</translation>
    </message>
    <message>
        <source>Rating</source>
        <translation>额定值</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>百分比</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>变化</translation>
    </message>
    <message>
        <source>Resistance (mΩ)</source>
        <translation>内阻 (mΩ)</translation>
    </message>
    <message>
        <source>Cranking (V)</source>
        <translation>启动 (V)</translation>
    </message>
    <message>
        <source>Ripple (V)</source>
        <translation>纹波 (V)</translation>
    </message>
    <message>
        <source>Verdict</source>
        <translation>结论</translation>
    </message>
    <message>
        <source>Charging 3K (V)</source>
        <translation>充电 3K (V)</translation>
    </message>
    <message>
        <source>Charging 2K (V)</source>
        <translation>充电 2K (V)</translation>
    </message>
</context>
</TS>
