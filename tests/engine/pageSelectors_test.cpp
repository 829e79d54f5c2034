// Every selector the console's windows are read with, verbatim, against pages laid out as they are
// built: each row is a selector and the ids it must find in document order (or its nearest match at
// or above a start element).
#include <gtest/gtest.h>

#include "enginetest.h"

namespace {

using enginetest::idOf;

// The main window: the terminals list, its menus, the terminal page with its tabs, screens of both
// monitors, the network and log panels, and the tools mode's fill area.
const char kMainWindow[] = R"(<html><head><style>x{}</style><menu id=headmenu></menu></head><body id=body>
<frameset id=fs cols="300,*"><div id=col_table>
 <b id="ver_caption" .ver_caption>Norvex</b>
 <div id=div_nofilter></div><div id=div_filter><input id=input_filter type=text></div>
 <button type="menu" id="menu_terminals"><menu id=colmenu class="checkmenu">
  <li><select id="sort_terminals"><option id=sort_mac value=0>MAC</option><option id=sort_ip value=1 selected>IP</option></select></li>
  <li><select id="filter_terminals"><option id=f0 value=0 selected>Все</option></select></li></menu></button>
 <widget type="select" class="terminals_widget" id="terminals_widget">
  <option id=t1 tlgID="AA:BB:CC:DD:EE:01"><div class="platform_img" id=pl1></div><div class="config_img" id=cf1></div>
   <div name="MAC_item" id=mac_item1>AA:BB:CC:DD:EE:01&nbsp;</div><div name='IP_item' id=ip_item1><a id=a1 href="http://10.0.0.1">10.0.0.1</a></div>
   <div name="host_item" id=host_item1>h1</div><div name="comment_item" id=comment_item1>c</div>
   <div name="lastlogin_item" id=lastlogin_item1>u</div><div class=accesstime id=at1>t</div><div class='version_item' id=vi1>1.0</div></option>
  <option id=t2 tlgID="AA:BB:CC:DD:EE:02" selected><div class="platform_img big" id=pl2></div><a id=a2 href="dexlink:10.0.0.2" disabled>r</a></option>
 </widget>
 <widget type="select" id="USBdisk"><option id=usb1>E:</option></widget>
 <button id=generateusb>USB</button>
</div><div id=splitter></div>
<div id=col_page>
<div id="main_tabs" class=tabs tlgID="0"><div class=strip id=strip>
 <div panel=panel-templates id=h_templates selected>T</div><div panel=panel-video id=h_video>V</div>
 <div panel=panel-workplace1 id=h_wp1>1</div><div panel=panel-workplace2 id=h_wp2>2</div>
 <div panel=panel-text id=h_text>X</div><div panel=panel-dhcp id=h_dhcp>D</div><div panel=panel-logs id=h_logs>L</div>
 <div panel=panel-noConfig id=h_noconfig style="display:none">N</div>
<div name=panel-templates id=p_templates>
 <widget type="select" id="terminals_templates_options"><option id="screen_resolution">r</option>
  <option id="video.mode:1">v</option><option id=o_current>c</option></widget>
 <select id="options_version"><option id=v0>Без версии</option><option id=v1 selected>4.1.2</option></select>
 <ul id="thebar"><li default><p>Шаблоны</p><ul id="templates" class="sourcelist sourcetmpltlist">
   <li id="sourcetemplate" file="a"><a id=ta>a</a></li><li id="sourcetemplate" file="b"><span id=tb>b</span></li></ul></li>
  <li><p>Корзина</p><div id="trash" class="trash"><img id=trash_img src=trash.png></div></li></ul>
 <ul id="templates_list" .dstlist .dstlist_ru .tmpltlist><li id="template" file="x"><b id=tx>x</b></li></ul>
 <menu id="add_template2terminal" class=context></menu><menu id="add_template2terminal" class=context></menu>
 <button id=save_config>s</button><button id=restore_config>r</button><button id=add_option>+</button>
</div>
<div name=panel-video id=p_video><div id=div_video_params><i id=bpp_result></i><i id=video_result></i>
 <i id=display_result></i><i id=M2_display_result></i><i id=M2_position_result></i></div>
 <div id=results><div id=type_result></div></div><button id=save_video>s</button><button id=restore_video>r</button></div>
<div name=panel-workplace1 id=p_wp1><div id=screens class=screens>
 <div class="screen1"><ul id=connections_list1 class=connectionlist screen=1><li id=connectionVsCorrection file=c1><span id=cc1>c1</span></li></ul></div>
 <div class="screen2 hiddenscreen" id=hidden2><ul id=connections_list2 class=connectionlist screen=2></ul><button id=screen_hidden2>h</button></div></div>
 <ul id="connections" class="sourcelist sourceconnectionlist"><li id="connection" file=rdp><span id=rdp>rdp</span></li></ul>
 <div id=div_btns><button type=radio name=mon id=radio_extend_desktop checked>e</button><button type=radio name=mon id=radio_second_monitor>s</button>
  <button type=checkbox id=check_second_monitor>2</button></div>
 <menu id="add_source_connection2screen"></menu><menu id="add_connection2screen"></menu>
 <button id=save_screens_config>s</button><button id=restore_screens_config>r</button></div>
<div name=panel-workplace2 id=p_wp2><div id=M2_panels><div id=M2_screens class=M2_screens>
 <div class="M2_screen1 hiddenscreen" id=m2hidden1><ul id=M2_connections_list1 class=M2_connectionlist screen=1>
  <li id=M2_connectionVsCorrection file=c2><span id=mcc>c</span></li></ul><button id=M2_screen_hidden1>h</button></div></div>
 <ul id="M2_connections"><li id="M2_connection" file=ica>ica</li></ul><div id=M2_trash class=M2_trash></div>
 <menu id="M2_add_source_connection2screen"></menu><menu id="M2_add_connection2screen"></menu>
 <button id=M2_save_screens_config>s</button><button id=M2_restore_screens_config>r</button></div>
 <div id=div_M2_noscreens></div></div>
<div name=panel-text id=p_text><plaintext id=textConfig>a=1</plaintext>
 <button id=save_textconfig>s</button><button id=restore_textconfig>r</button></div>
<div name=panel-dhcp id=p_dhcp><b id="terminal_ip" /><button id=dhcp_ip>ip</button>
 <input id=terminal_host type=text maxLength=16><input id=terminal_comment type=text>
 <select id=boot_type><option id=bt1 value=1>TFTP</option><option id=bt2 value=2>HTTP</option></select>
 <widget type="select" id="terminals_DHCP"><option id=d12>12</option></widget><div id=div_dhcpbtns></div><div id=div_ignored></div>
 <button id=terminals_dhcp_save>s</button><button id=terminals_dhcp_restore>r</button></div>
<div name=panel-logs id=p_logs><button id=terminals_logStart>go</button><input id=WOL_port maxlen=5 value="7"></input>
 <WIDGET type="logview" id=logview style="behavior:none" /><widget id="log_scrollbar" type="vscrollbar" at="div#content" /></div>
<div name=panel-noConfig id=p_noconfig></div>
</div>
<div id=utility_fill><button id=radioInterfacesList>i</button><button id=addNew>n</button>
 <input id=MACValue type=text><input id=httpPrefix type=text><input id=httpPort type=text>
 <table id=tableInterfacesIP><tr id=if1><td><button name=interfaceIP type=checkbox id=ifb1>a</button></td></tr></table></div>
</div></frameset>
<popup><menu id=list_context class=context><li id=webinterface>w</li><caption></caption><li id=mac1>m</li><li id=mac2>n</li></menu></popup>
</body></html>)";

// Dialogs, utility pages, the boot-media wizard and the remote-control windows, one page for all.
const char kDialogs[] = R"(<html><head></head><body id=body>
<div id=option_editor><table id=terminal_options class=options_grid fixedrows=1><tr id=hdr><th>k</th></tr>
 <tr id=r1><td>a</td></tr><tr id=r2><td>b</td></tr></table>
 <i id=resultValue>v</i><widget type=select id=editValue><option id=ev1>a</option><option id=ev2 selected>b</option></widget>
 <input id=editName3 type=text><input id=new_editName type=text><input id=new_editValue class=errorValue type=text></div>
<div id=option_manual></div>
<button id=options_apply>a</button><button id=options_restore>r</button>
<div id=dhcp_option_editor><table id=dhcp_options><tr num=1 id=n1><td>1</td></tr><tr num=12 id=n12><td>12</td></tr>
 <tr num=999 id=n999><td id=editor_new><span id=sp>x</span></td></tr></table>
 <button id=bAuto type=checkbox>a</button><input id=ip_editValue type=text><button id=add_ip>+</button>
 <widget type=select id=ip_list><option id=ip1>10.0.0.1</option><option id=ip2>10.0.0.2</option></widget>
 <input id=pass_editValue type=password><input id=str_editValue type=text><input id=u8_editValue type=text>
 <input id=u16_editValue type=text><input id=u32_editValue type=text><plaintext id=bin_editValue></plaintext>
 <input id=option_num type=text><select id=option_type><option id=ot1 value=1 selected>ip</option></select></div>
<input id=terminal_ip type=text class=error>
<input id=IPValue type=text><input id=hostValue type=text><input id=commentValue type=text>
<table id=copyto_list><tr id=c1><td>a</td></tr><tr id=c2><td>b</td></tr></table>
<div class='utility_contents' id=uc><div id=listText>t</div>
 <table id=tableInterfacesIP><tr id=ifr1><td><button name=interfaceIP type=checkbox id=ib1 checked>10.0.0.1</button></td>
  <td><input name=routerIP id=router1 type=text></td></tr></table>
 <button id=selectAll>all</button><button id=selectNone>none</button></div>
<div id=div_encrypted><button id=Dexlink_saveencrypted type=radio name=Dexlink_saveType>e</button>
 <input id=NVMaster type=password><input id=NVMaster2 type=password></div>
<div id=divSSID><input id=SSID type=text></div><div id=divChannel><select id=channel><option id=ch1 selected>1</option></select></div>
<div id=divClientIP><input id=clientIP type=text></div><div id=divNetmask><input id=netmask type=text></div>
<div id=divRouterIP><input id=routerIP type=text></div><div id=divNameserverIP><input id=nameserverIP type=text></div>
<div id=divTftpIP><input id=tftpIP type=text></div><div id=divTftpPrefix><input id=tftpPrefix type=text></div>
<div id=divConfigSelect><select id=configSelect><option id=cs1 selected>a</option></select></div>
<div id=divIndividualConfigSelect><table id=individualConfigSelect><tr><td><button id=ics1 type=radio name=ic>1</button></td></tr></table></div>
<button id=service_start>s</button><button id=service_stop>t</button><button id=service_restart>r</button>
<div id=div_password><input id=input_https_password type=password><input id=utility_hash type=text>
 <button id=view input="input_https_password">v</button></div>
<table id=ranges_editor><tr id=rr1><td><select id=rsel novalue="-"><option id=rs1 value=1>eth0</option></select></td>
 <td><input id=firstip_editValue type=text><input id=lastip_editValue type=text></td></tr></table>
<p id="result"/></p><plaintext id=text_result></plaintext>
<table id=groups_editor><tr id=g1><td><input name=nameedit id=name_editValue3 type=text><input name='maskedit' id=mask_editValue3 type=text>
 <input name='ipedit' id=ip_editValue3 type=text></td></tr></table>
<div id=groupAll><input id=name_editValueall type=text><button id=groupAll_check type=checkbox>c</button></div>
<button id=HTTPboot type=radio name=bootType>h</button><button id=TFTPboot type=radio name=bootType checked>t</button>
<table id=terminalsVersions_list><tr id=tv1><td><button type="checkbox" id=tvc1>a</button></td></tr></table>
<select id=version_change_from><option id=vf1 selected>1</option></select><select id=version_change_to><option id=vt1>2</option></select>
<button id=restartChangedVersions>r</button>
<widget type=select id=notIgnoredList><option id=ni1>AA</option></widget><widget type=select id=ignoredList><option id=ig1 selected>BB</option></widget>
<table id=hidden_list><tr><td><button type=checkbox id=hl1>a</button></td></tr></table>
<div id=updatewait></div>
<div id=tabs class=tabs><div class=strip><div panel='panel-wizard1' id=w1 selected>1</div><div panel='panel-wizard2' id=w2>2</div></div>
 <div name='panel-wizard1' id=pw1><b id=disktext>d</b><widget type=select id=disk><option id=dk1>E:</option><option id=dk2 selected>F:</option></widget>
  <div id=gen_caption></div><widget type=select id=version_select><option id=vs1 selected>4.1</option></widget></div>
 <div name='panel-wizard2' id=pw2><div id=div_network_params><button id=config_askTFTP type=checkbox>a</button><div id=divTftp></div></div>
  <div id=div_wifi><select id=wifi_country><option id=wc1 selected>RU</option></select></div><div id=div_tftpconfig_params></div>
  <div id=div_httpconfig_params><div id=divhttpIP><input id=httpIP type=text></div></div>
  <button id=network_local type=radio name=net>l</button><button id=use_netwizard type=checkbox>n</button>
  <button id=use_wifi type=checkbox>w</button><button id=config_local type=radio name=cfg>l</button>
  <button id=config_http type=radio name=cfg>h</button><button id=config_askHTTP type=checkbox>a</button>
  <input id=httpPort type=text><input id=httpPrefix type=text><button id=use_password type=checkbox>p</button>
  <select id=config_resolution><option selected id=cr1>auto</option></select><select id=config_rotate><option id=ro1 selected>0</option></select>
  <button id=radioIPdhcp type=radio name=ip>d</button><button id=radioIPcd type=radio name=ip>c</button>
  <button id=radioConfigDownload type=radio name=cf>d</button><select id=networkMedia><option id=nm1 selected>eth</option></select></div></div>
<div id=wizard_buttons><button id=wizard_back>b</button><button id=wizard_next>n</button><button id=wizard_done>d</button></div>
<div id=wizardwait></div><div id=text></div><button id=wizard_endcancel>c</button>
<widget type=select id=version><option id="4.1.2">4.1.2</option><option id="4.2.0" selected>4.2.0</option></widget>
<div id=skinSelect><button type=radio name=skin file="blue.css" id=sk1>b</button></div>
<input id=DexlinkPassword type=password><button id=check_tostore type=checkbox>s</button>
</body></html>)";

// One row of a whole-page check. css goes to the engine verbatim and is searched from the document
// root. ids is the exact string select must return: the ids joined by single spaces. An empty ids
// string means the search worked but matched nothing, which differs from the "error N" text select
// returns when the engine call fails.
struct selectorRow {
    // The selector exactly as the callers write it, escapes included. For example
    // "option#video\\.mode\\:1" in C++ source reaches the engine as option#video\.mode\:1 and
    // matches the id video.mode:1.
    const char* css;
    const char* ids; // matches under the root, in document order
};

// A search within the first match of `scope`.
struct scopedRow {
    // Only the first match of this selector is used, since find returns one element. If it matches
    // nothing, find gives nullptr (other tests here expect nullptr for a missing element), and
    // select then searches from the document root instead, so the row is compared against a
    // whole-page search.
    const char* scope;
    // Searched only among the scope's descendants; the scope element itself never shows up in the
    // result. For example "div" inside div#div_encrypted gives "" although the scope is itself a
    // div, and ":current" inside widget#terminals_widget gives t2 but not the widget.
    const char* css;
    // Expected ids of the matches in document order, space-separated. The select's generated
    // caption, which has no id in the markup, is expected as "caption".
    const char* ids;
};

// The nearest match at or above the first match of `from`.
struct ancestorRow {
    // The start element takes part in the match itself. So a row whose from and css name the same
    // element (widget#terminals_widget, div#trash) expects that element back.
    const char* from;
    // Tested against the start and then each parent in turn; the first element that matches ends
    // the walk.
    const char* css;
    // The single id the walk lands on, or "null" when nothing at or above the start matches. An
    // example is b#tx looking for li#sourcetemplate: the li around tx sits in ul#templates_list,
    // not in ul#templates.
    const char* found;
};

// Joins the ids of the matches with single spaces in the order given, so a row's expected string
// pins down both which elements match and their order; an empty vector gives "".
std::string idsOf(const std::vector<HELEMENT>& found) {
    std::string out;
    // Duplicates are kept. Two elements sharing the id sourcetemplate give "sourcetemplate
    // sourcetemplate", which is how the rows show that an id selector does not stop at its first
    // match.
    for (HELEMENT he : found)
        out += (out.empty() ? "" : " ") + idOf(he);
    return out;
}

// Fixture that runs the rows of this file against one loaded page. Each test calls load first and
// only then checkRows, because select, parent and find all read the document that load installed.
class PageSelectors : public enginetest::page {
  protected:
    // Gathers every element below scope, or below the document root when scope is null, that
    // matches css, and renders the result with idsOf.
    std::string select(const std::string& css, HELEMENT scope = nullptr) {
        std::vector<HELEMENT> found;
        HLDOM_RESULT r = HTMLayoutSelectElements(
            scope ? scope : root(), css.c_str(),
            [](HELEMENT he, void* p) {
                // Appends in the order the engine reports the matches; the rows treat that order
                // as document order.
                static_cast<std::vector<HELEMENT>*>(p)->push_back(he);
                // Returning false lets the enumeration go on to the end, so every match is
                // collected. A callback that returns true, like the one the main window demo uses
                // to fetch the current terminal, stops after the first.
                return false;
            },
            &found);
        // A failing engine call is turned into "error " plus the numeric result. A selector the
        // engine rejects therefore fails the comparison with its code visible, rather than looking
        // like an empty match.
        return r == HLDOM_OK ? idsOf(found) : "error " + std::to_string(r);
    }

    // Finds the nearest element matching css, testing from itself first and then its parents
    // upward.
    std::string parent(HELEMENT from, const char* css) {
        // Stays nullptr unless a match is found, so a walk that reaches the top without a match
        // reports nullptr rather than a stale element.
        HELEMENT found = nullptr;
        // Depth 0 lets the walk go all the way up. The rows rely on this, for example
        // td#editor_new climbing past its tr and table to div#dhcp_option_editor, and div#splitter
        // reaching the frameset.
        HLDOM_RESULT r = HTMLayoutSelectParent(from, css, 0, &found);
        // A successful call with no match leaves found null, which the rows expect as "null"; only
        // a failing call gives "error N".
        return r == HLDOM_OK ? idOf(found) : "error " + std::to_string(r);
    }

    // EXPECT_EQ rather than ASSERT lets every row run, so one bad selector does not hide the rest;
    // the selector streamed after the check names the failing row.
    void checkRows(const selectorRow* rows, size_t n) {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(rows[i].ids, select(rows[i].css)) << rows[i].css;
    }

    // The scope is looked up afresh for each row, so rows may name any element on the page; a
    // failure prints scope and selector together.
    void checkRows(const scopedRow* rows, size_t n) {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(rows[i].ids, select(rows[i].css, find(rows[i].scope)))
                << rows[i].scope << " / " << rows[i].css;
    }

    // The start element is located with find, then parent walks upward from it; a failure prints
    // the start and the selector joined by "up to".
    void checkRows(const ancestorRow* rows, size_t n) {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(rows[i].found, parent(find(rows[i].from), rows[i].css))
                << rows[i].from << " up to " << rows[i].css;
    }
};

// Checks the main window's markup: the terminals list and menus in the left column, the tab strip
// and its panels in the right, and the list's popup menu after the frameset. No state is set
// before the rows run, so every :current answer here comes only from selected attributes in the
// markup.
TEST_F(PageSelectors, MainWindow) {
    // Must precede the checks, since find and select both read whatever document is loaded.
    load(kMainWindow);
    // Attribute names match regardless of case: tlgID and tlgid both find their options.
    // [class=...] compares the whole attribute string, so platform_img misses "platform_img big",
    // and 'screen2 hiddenscreen' needs both words in that order. [value=2] finds only bt2, because
    // every other option's value is 0 or 1. The bare "menu" row includes the one in head and the
    // popup menu, in document order.
    const selectorRow rows[] = {
        {"b#ver_caption", "ver_caption"},
        {"widget#terminals_widget", "terminals_widget"},
        {"widget#terminals_templates_options", "terminals_templates_options"},
        {"widget#terminals_DHCP", "terminals_DHCP"},
        {"widget#USBdisk", "USBdisk"},
        {"option[tlgID='AA:BB:CC:DD:EE:02']", "t2"},
        {"option[tlgid='AA:BB:CC:DD:EE:01']", "t1"},
        {"option[value=2]", "bt2"},
        {"option#screen_resolution", "screen_resolution"},
        {"option#video\\.mode\\:1", "video.mode:1"}, // a key with '.' or ':' is escaped by its caller
        {"ul#templates", "templates"},
        {"ul#templates_list", "templates_list"},
        {"ul#connections", "connections"},
        {"ul#M2_connections", "M2_connections"},
        {"li#template", "template"},
        {"li#sourcetemplate", "sourcetemplate sourcetemplate"},
        {"li#connection", "connection"},
        {"li#M2_connection", "M2_connection"},
        {"li#connectionVsCorrection", "connectionVsCorrection"},
        {"li#M2_connectionVsCorrection", "M2_connectionVsCorrection"},
        {"menu#add_template2terminal", "add_template2terminal add_template2terminal"},
        {"menu#add_source_connection2screen", "add_source_connection2screen"},
        {"menu#M2_add_source_connection2screen", "M2_add_source_connection2screen"},
        {"menu#add_connection2screen", "add_connection2screen"},
        {"menu#M2_add_connection2screen", "M2_add_connection2screen"},
        {"menu[class=\"checkmenu\"]", "colmenu"},
        {"select#sort_terminals", "sort_terminals"},
        {"select#filter_terminals", "filter_terminals"},
        {"select#options_version", "options_version"},
        {"div#main_tabs", "main_tabs"},
        {"div#utility_fill", "utility_fill"},
        {"div#col_table", "col_table"},
        {"div#trash", "trash"},
        {"div#M2_trash", "M2_trash"},
        {"div#screens", "screens"},
        {"div#M2_screens", "M2_screens"},
        {"div#M2_panels", "M2_panels"},
        {"div#div_M2_noscreens", "div_M2_noscreens"},
        {"div#div_video_params", "div_video_params"},
        {"div#results", "results"},
        {"div#type_result", "type_result"},
        {"i#bpp_result", "bpp_result"},
        {"i#video_result", "video_result"},
        {"i#display_result", "display_result"},
        {"i#M2_display_result", "M2_display_result"},
        {"i#M2_position_result", "M2_position_result"},
        {"div[panel=panel-templates]", "h_templates"},
        {"div[panel=panel-video]", "h_video"},
        {"div[panel=panel-workplace1]", "h_wp1"},
        {"div[panel=panel-workplace2]", "h_wp2"},
        {"div[panel=panel-text]", "h_text"},
        {"div[panel=panel-dhcp]", "h_dhcp"},
        {"div[panel=panel-logs]", "h_logs"},
        {"div[panel=panel-noConfig]", "h_noconfig"},
        {"div[name=panel-video]", "p_video"},
        {"div[name='MAC_item']", "mac_item1"},
        {"div[name='IP_item']", "ip_item1"},
        {"div[name='host_item']", "host_item1"},
        {"div[name='comment_item']", "comment_item1"},
        {"div[name='lastlogin_item']", "lastlogin_item1"},
        {"div[class=platform_img]", "pl1"}, // the whole class attribute: "platform_img big" is not it
        {"div[class=config_img]", "cf1"},
        {"div[class=accesstime]", "at1"},
        {"div[class='version_item']", "vi1"},
        {"div[class='screen2 hiddenscreen']", "hidden2"},
        {"div[class='M2_screen1 hiddenscreen']", "m2hidden1"},
        {"button#save_config", "save_config"},
        {"button#restore_config", "restore_config"},
        {"button#save_screens_config", "save_screens_config"},
        {"button#restore_screens_config", "restore_screens_config"},
        {"button#M2_save_screens_config", "M2_save_screens_config"},
        {"button#M2_restore_screens_config", "M2_restore_screens_config"},
        {"button#save_textconfig", "save_textconfig"},
        {"button#restore_textconfig", "restore_textconfig"},
        {"button#terminals_dhcp_save", "terminals_dhcp_save"},
        {"button#terminals_dhcp_restore", "terminals_dhcp_restore"},
        {"button#save_video", "save_video"},
        {"button#restore_video", "restore_video"},
        {"button#screen_hidden2", "screen_hidden2"},
        {"button#M2_screen_hidden1", "M2_screen_hidden1"},
        {"button#radio_extend_desktop", "radio_extend_desktop"},
        {"button#radio_second_monitor", "radio_second_monitor"},
        {"button#radioInterfacesList", "radioInterfacesList"},
        {"button#generateusb", "generateusb"},
        {"button#addNew", "addNew"},
        {"button#terminals_logStart", "terminals_logStart"},
        {"input#MACValue", "MACValue"},
        {"input#httpPrefix", "httpPrefix"},
        {"input#httpPort", "httpPort"},
        {"table#tableInterfacesIP", "tableInterfacesIP"},
        {"widget#log_scrollbar", "log_scrollbar"},
        {"head", "head"},
        {"body", "body"},
        {"menu",
         "headmenu colmenu add_template2terminal add_template2terminal add_source_connection2screen "
         "add_connection2screen M2_add_source_connection2screen M2_add_connection2screen list_context"},
        // Elements looked up by id alone.
        {"#div_nofilter", "div_nofilter"},
        {"#input_filter", "input_filter"},
        {"#terminal_ip", "terminal_ip"},
        {"#boot_type", "boot_type"},
        {"#check_second_monitor", "check_second_monitor"},
        {"#WOL_port", "WOL_port"},
        {"#textConfig", "textConfig"},
        {"#mac1", "mac1"},
        {"#webinterface", "webinterface"},
    };
    // std::size takes the array length at compile time, so a row added above is checked without
    // changing this call.
    checkRows(rows, std::size(rows));

    // Searches within one element, as the callers make them.
    const scopedRow within[] = {
        {"widget#terminals_widget", "option:current", "t2"},
        {"widget#terminals_widget", ":current", "t2"},
        {"widget#terminals_widget", "option", "t1 t2"},
        {"widget#terminals_widget", "option[tlgid='AA:BB:CC:DD:EE:02']", "t2"},
        {"option#t1", "a", "a1"},
        {"select#sort_terminals", "caption", "caption"},
        {"select#boot_type", "option[value=2]", "bt2"},
        {"select#options_version", "option:current", "v1"},
        {"div#screens", "ul", "connections_list1 connections_list2"},
        {"div#M2_screens", "ul", "M2_connections_list1"},
        {"head", "menu", "headmenu"},
        {"table#tableInterfacesIP", "button[name=interfaceIP]", "ifb1"},
    };
    // t2 counts as current only because its markup carries selected; the option:current and
    // :current rows agree, and the scope widget itself is not among the results.
    checkRows(within, std::size(within));
    // The select gains a caption child that the markup lacks. The caption shows the text of the
    // option marked selected, here sort_ip's "IP" rather than the first option's "MAC".
    EXPECT_EQ("IP", enginetest::text(find("select#sort_terminals > caption")));
    // The trailing &nbsp; comes back as U+00A0 in UTF-8 (the bytes C2 A0) and is not trimmed like
    // ordinary white space, so the text compared is the MAC followed by those two bytes.
    EXPECT_EQ("AA:BB:CC:DD:EE:01\xC2\xA0", enginetest::text(find("div[name='MAC_item']")));

    // Nearest ancestor-or-self.
    const ancestorRow ancestors[] = {
        {"div#pl2", "widget", "terminals_widget"},
        {"widget#terminals_widget", "widget", "terminals_widget"}, // the element itself
        {"div#splitter", "frameset", "fs"},
        {"button#check_second_monitor", "div#div_btns", "div_btns"},
        {"b#tx", "li#template", "template"},
        {"span#tb", "li#sourcetemplate", "sourcetemplate"},
        {"img#trash_img", "div#trash", "trash"},
        {"div#trash", "div#trash", "trash"},
        {"span#cc1", "li", "connectionVsCorrection"},
        {"span#rdp", "li#connection", "connection"},
        {"span#mcc", "li#M2_connectionVsCorrection", "M2_connectionVsCorrection"},
        {"b#tx", "li#sourcetemplate", "null"},
        {"div#pl1", "ul#templates", "null"},
    };
    // The last two rows expect "null": neither start has a matching element at or above it, and
    // the walk ends at the root as a success with no match.
    checkRows(ancestors, std::size(ancestors));
}

// Checks the dialogs page after first giving three elements the states their callers look for:
// httpIP gets focus, tr#c2 becomes current through the grid's method, and tr#n12 becomes current
// directly.
TEST_F(PageSelectors, DialogsUtilitiesAndWizard) {
    load(kDialogs);
    // Sets STATE_FOCUS with the last argument false, so the state changes without asking for a
    // redraw; the ":focus" row then finds httpIP as the only focused element.
    HTMLayoutSetElementState(find("input#httpIP"), STATE_FOCUS, 0, false);
    // The method parameters are filled field by field. methodID picks the action, and element
    // names the row it applies to.
    ELEMENT_METHOD_PARAMS m;
    // Asks a grid table to make the given row its current one.
    m.methodID = SEL_GRID_SET_CURRENT_ROW;
    m.element = find("tr#c2");
    // Sent to the table, not to the row: the table's behaviour marks c2 current, and the
    // "tr:current" rows then see it.
    HTMLayoutCallBehaviorMethod(find("table#copyto_list"), &m);
    // n12 gets its states set straight on the element, with no grid method involved. Both ways
    // show up in "tr:current" as "n12 c2", in document order (dhcp_options comes before
    // copyto_list) even though c2 was made current first.
    HTMLayoutSetElementState(find("tr#n12"), STATE_CURRENT | STATE_ACTIVE, 0, true);

    // [selected] tests only that the attribute is present, on select and widget options alike, so
    // vt1 and rs1, which lack it, are left out. "4.2.0" is an option id beginning with a digit and
    // comes back unchanged. The quoted and unquoted [type=checkbox] rows must give the same eleven
    // buttons, with every radio button excluded.
    const selectorRow rows[] = {
        // Options editor and its value panes.
        {"table#terminal_options", "terminal_options"},
        {"button#options_apply", "options_apply"},
        {"button#options_restore", "options_restore"},
        {"div#option_editor", "option_editor"},
        {"div#option_manual", "option_manual"},
        {"i#resultValue", "resultValue"},
        {"widget#editValue", "editValue"},
        {"option[selected]", "ev2 ot1 ch1 cs1 vf1 ig1 dk2 vs1 wc1 cr1 ro1 nm1 4.2.0"},
        {"input#editName3", "editName3"},
        {"input#new_editName", "new_editName"},
        {"input#new_editValue", "new_editValue"},
        {"input[class=errorValue]", "new_editValue"},
        // DHCP options editor and value editors.
        {"div#dhcp_option_editor", "dhcp_option_editor"},
        {"tr[num=12]", "n12"},
        {"tr[num=999]", "n999"},
        {"button[type=checkbox]", "bAuto ib1 groupAll_check tvc1 hl1 config_askTFTP use_netwizard use_wifi "
                                  "config_askHTTP use_password check_tostore"},
        {"input#ip_editValue", "ip_editValue"},
        {"button#add_ip", "add_ip"},
        {"button#bAuto", "bAuto"},
        {"widget#ip_list", "ip_list"},
        {"input#pass_editValue", "pass_editValue"},
        {"input#str_editValue", "str_editValue"},
        {"input#u8_editValue", "u8_editValue"},
        {"input#u16_editValue", "u16_editValue"},
        {"input#u32_editValue", "u32_editValue"},
        {"plaintext#bin_editValue", "bin_editValue"},
        {"input#option_num", "option_num"},
        {"select#option_type", "option_type"},
        {"td#editor_new", "editor_new"},
        // Change-IP, add-terminal and copy dialogs.
        {"input#terminal_ip", "terminal_ip"},
        {"[class=error]", "terminal_ip"},
        {"input#IPValue", "IPValue"},
        {"input#hostValue", "hostValue"},
        {"input#commentValue", "commentValue"},
        {"table#copyto_list", "copyto_list"},
        {"tr:current", "n12 c2"},
        // Utility pages.
        {"button[name=interfaceIP]", "ib1"},
        {"button[name='interfaceIP']", "ib1"},
        {"table#tableInterfacesIP", "tableInterfacesIP"},
        {"button#selectAll", "selectAll"},
        {"button#selectNone", "selectNone"},
        {"div[class='utility_contents']", "uc"},
        {"div#listText", "listText"},
        {"input[name=routerIP]", "router1"},
        {"button#Dexlink_saveencrypted", "Dexlink_saveencrypted"},
        {"div#div_encrypted", "div_encrypted"},
        {"div#divSSID", "divSSID"},
        {"input#SSID", "SSID"},
        {"div#divChannel", "divChannel"},
        {"select#channel", "channel"},
        {"div#divClientIP", "divClientIP"},
        {"input#clientIP", "clientIP"},
        {"div#divNetmask", "divNetmask"},
        {"input#netmask", "netmask"},
        {"div#divRouterIP", "divRouterIP"},
        {"input#routerIP", "routerIP"},
        {"div#divNameserverIP", "divNameserverIP"},
        {"input#nameserverIP", "nameserverIP"},
        {"div#divTftpIP", "divTftpIP"},
        {"input#tftpIP", "tftpIP"},
        {"div#divTftpPrefix", "divTftpPrefix"},
        {"input#tftpPrefix", "tftpPrefix"},
        {"div#divConfigSelect", "divConfigSelect"},
        {"select#configSelect", "configSelect"},
        {"table#individualConfigSelect", "individualConfigSelect"},
        {"div#divIndividualConfigSelect", "divIndividualConfigSelect"},
        {"button#service_start", "service_start"},
        {"button#service_stop", "service_stop"},
        {"button#service_restart", "service_restart"},
        {"div#div_password", "div_password"},
        {"input#input_https_password", "input_https_password"},
        {"input#utility_hash", "utility_hash"},
        {"table#ranges_editor", "ranges_editor"},
        {"input#firstip_editValue", "firstip_editValue"},
        {"input#lastip_editValue", "lastip_editValue"},
        {"p#result", "result"},
        {"plaintext#text_result", "text_result"},
        {"table#groups_editor", "groups_editor"},
        {"input[name=nameedit]", "name_editValue3"},
        {"input[name='maskedit']", "mask_editValue3"},
        {"input[name='ipedit']", "ip_editValue3"},
        {"input#mask_editValue3", "mask_editValue3"},
        {"input#name_editValue3", "name_editValue3"},
        {"input#name_editValueall", "name_editValueall"},
        {"div#groupAll", "groupAll"},
        {"button#groupAll_check", "groupAll_check"},
        {"button#HTTPboot", "HTTPboot"},
        {"button#TFTPboot", "TFTPboot"},
        {"table#terminalsVersions_list", "terminalsVersions_list"},
        {"button[type=\"checkbox\"]",
         "bAuto ib1 groupAll_check tvc1 hl1 config_askTFTP use_netwizard use_wifi "
         "config_askHTTP use_password check_tostore"},
        {"select#version_change_from", "version_change_from"},
        {"select#version_change_to", "version_change_to"},
        {"button#restartChangedVersions", "restartChangedVersions"},
        {"widget#notIgnoredList", "notIgnoredList"},
        {"widget#ignoredList", "ignoredList"},
        {"table#hidden_list", "hidden_list"},
        {"div#updatewait", "updatewait"},
        {"input#NVMaster", "NVMaster"},
        {"input#NVMaster2", "NVMaster2"},
        // Boot-media wizard and remote control.
        {"div[panel='panel-wizard2']", "w2"},
        {":focus", "httpIP"},
        {"button#wizard_back", "wizard_back"},
        {"button#wizard_next", "wizard_next"},
        {"button#wizard_done", "wizard_done"},
        {"div#wizard_buttons", "wizard_buttons"},
        {"div#tabs", "tabs"},
        {"div#wizardwait", "wizardwait"},
        {"div#text", "text"},
        {"button#wizard_endcancel", "wizard_endcancel"},
        {"b#disktext", "disktext"},
        {"widget#disk", "disk"},
        {"div#gen_caption", "gen_caption"},
        {"div#div_network_params", "div_network_params"},
        {"button#config_askTFTP", "config_askTFTP"},
        {"div#divTftp", "divTftp"},
        {"div#div_wifi", "div_wifi"},
        {"div#div_tftpconfig_params", "div_tftpconfig_params"},
        {"div#div_httpconfig_params", "div_httpconfig_params"},
        {"div#divhttpIP", "divhttpIP"},
        {"input#httpIP", "httpIP"},
        {"widget#version_select", "version_select"},
        {"button#use_netwizard", "use_netwizard"},
        {"select#wifi_country", "wifi_country"},
        {"button#network_local", "network_local"},
        {"button#use_wifi", "use_wifi"},
        {"button#config_local", "config_local"},
        {"button#config_http", "config_http"},
        {"button#config_askHTTP", "config_askHTTP"},
        {"input#httpPort", "httpPort"},
        {"input#httpPrefix", "httpPrefix"},
        {"button#use_password", "use_password"},
        {"select#config_resolution", "config_resolution"},
        {"select#config_rotate", "config_rotate"},
        {"button#radioIPdhcp", "radioIPdhcp"},
        {"button#radioIPcd", "radioIPcd"},
        {"button#radioConfigDownload", "radioConfigDownload"},
        {"select#networkMedia", "networkMedia"},
        {"widget#version", "version"},
        {"div#skinSelect", "skinSelect"},
        {"input#DexlinkPassword", "DexlinkPassword"},
        {"button#check_tostore", "check_tostore"},
    };
    // Same whole-page comparison as in the main window test, run over this page with the focus and
    // current states set above already in place.
    checkRows(rows, std::size(rows));

    // In a scoped row "" is a successful search with no match. widget#ip_list has no option marked
    // selected and none made current, so option:current finds nothing there. div#div_encrypted
    // holds only a button and inputs, so "div" within it is empty as well.
    const scopedRow within[] = {
        {"table#dhcp_options", ":current", "n12"},
        {"widget#ip_list", "option:current", ""},
        {"widget#ignoredList", ":current", "ig1"},
        {"widget#disk", ":current", "dk2"},
        {"widget#version_select", "option:current", "vs1"},
        {"widget#version", "option:current", "4.2.0"},
        {"table#copyto_list", "tr:current", "c2"},
        {"table#tableInterfacesIP", "tr", "ifr1"},
        {"tr#ifr1", "input", "router1"},
        {"table#ranges_editor", "select", "rsel"},
        {"select#rsel", "caption", "caption"},
        {"select#option_type", "caption", "caption"},
        {"table#individualConfigSelect", "button", "ics1"},
        {"div#skinSelect", "button", "sk1"},
        {"table#groups_editor", "tr", "g1"},
        {"div#div_password", "input#input_https_password", "input_https_password"},
        {"div#dhcp_option_editor", "span", "sp"},
        {"div#dhcp_option_editor", "plaintext", "bin_editValue"},
        {"div[class='utility_contents']", "div", "listText"},
        {"div#div_encrypted", "div", ""},
    };
    // Both selects get a caption child even though neither has one in the markup; their caption
    // texts are compared just below.
    checkRows(within, std::size(within));
    // A select without a choice shows an empty caption (its novalue text is not its value).
    EXPECT_EQ("", enginetest::text(find("select#rsel > caption")));
    // option_type's caption takes the text of ot1, its only option and the one marked selected.
    EXPECT_EQ("ip", enginetest::text(find("select#option_type > caption")));

    // Each result is the nearest match. input#router1 stops at tr#ifr1 for "tr" and reaches
    // tableInterfacesIP for "table"; button#view stops at div_password, the first div above it.
    const ancestorRow ancestors[] = {
        {"input#router1", "tr", "ifr1"},
        {"input#router1", "table", "tableInterfacesIP"},
        {"button#ib1", "div[class='utility_contents']", "uc"},
        {"button#view", "div", "div_password"},
        {"option#rs1", "select", "rsel"},
        {"input#mask_editValue3", "tr", "g1"},
        {"td#editor_new", "div", "dhcp_option_editor"},
    };
    // Runs after every state change made at the start of the test; none of these rows depends on
    // focus or current state.
    checkRows(ancestors, std::size(ancestors));
}

} // namespace
