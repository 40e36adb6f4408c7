# The editor's window: widgets, menus and bindings. Every command is a pe:: command of the
# program; values from documents and file names reach this script only as arguments, never
# as script text, and nothing here evaluates them.

namespace eval pe_ui {
    variable page_text ""
    variable find_text ""
    variable tool select
    variable width 2
    variable font_name Helvetica
    variable font_size 11
    variable list_height 0
    variable seen_queued 0
    variable page_height 1
}

# --- window ---

wm title . "PDF Editor"
wm geometry . 1200x800
wm minsize . 900 600
wm protocol . WM_DELETE_WINDOW pe::close
if {"vista" in [ttk::style theme names]} {
    ttk::style theme use vista
} elseif {"clam" in [ttk::style theme names]} {
    ttk::style theme use clam
}
image create photo pe_page

# --- menus ---

menu .mb -tearoff 0
. configure -menu .mb
foreach {name label} {file File edit Edit page Page sign Sign help Help} {
    menu .mb.$name -tearoff 0
    .mb add cascade -label $label -menu .mb.$name
}
.mb.file add command -label "Open…" -accelerator Ctrl+O -command pe::open
.mb.file add command -label "Save" -accelerator Ctrl+S -command pe::save
.mb.file add command -label "Save As…" -accelerator Ctrl+Shift+S -command pe::save_as
.mb.file add command -label "Save with password…" -command pe::save_password
.mb.file add separator
.mb.file add command -label "Export current page as PNG…" -command pe::export_png
.mb.file add command -label "Extract all text to .txt…" -command pe::export_text
.mb.file add command -label "Edit text in Word (round-trip via LibreOffice)…" -command pe::word_copy
.mb.file add separator
.mb.file add command -label "Document properties…" -command pe::properties
.mb.file add separator
.mb.file add command -label "Exit" -command pe::close

.mb.edit add command -label "Undo" -accelerator Ctrl+Z -command pe::undo
.mb.edit add command -label "Redo" -accelerator Ctrl+Y -command pe::redo

proc pe_ui::page_commands {menu labels} {
    set commands {
        {rotate -90} {rotate 90} {move -1} {move 1} {duplicate} {delete}
        {blank} {insert} {extract}
    }
    foreach label $labels command $commands {
        $menu add command -label $label -command [list pe::page_op {*}$command]
        if {$command eq "delete"} {
            $menu add separator
        }
    }
}
pe_ui::page_commands .mb.page {
    "Rotate left" "Rotate right" "Move up" "Move down" "Duplicate" "Delete"
    "Insert blank page after" "Insert PDF after…" "Extract this page to a new PDF…"
}
menu .pagemenu -tearoff 0
pe_ui::page_commands .pagemenu {
    "Rotate left" "Rotate right" "Move up" "Move down" "Duplicate" "Delete"
    "Insert blank after" "Insert PDF after…" "Extract to new PDF…"
}
.pagemenu delete 6

.mb.help add command -label "How text editing works" -command pe::help

# --- toolbar ---

# The toolbar's items in order; they flow onto a second row when the window is narrower.
ttk::frame .tb -height 30
set pe_ui::toolbar_items {}
proc pe_ui::tool_item {widget} {
    lappend pe_ui::toolbar_items $widget
}
set pe_ui::group 0
foreach tool [pe::tools] {
    lassign $tool key label group
    if {$pe_ui::group != 0 && $group != $pe_ui::group} {
        pe_ui::tool_item [ttk::separator .tb.bar$group -orient vertical]
    }
    set pe_ui::group $group
    pe_ui::tool_item [ttk::radiobutton .tb.t_$key -text $label -style Toolbutton -variable pe_ui::tool \
        -value $key -command [list pe::tool $key]]
}
pe_ui::tool_item [ttk::separator .tb.bar_end -orient vertical]
pe_ui::tool_item [button .tb.colour -text Colour -width 7 -fg white -bg #ff0000 -activebackground #ff0000 \
    -activeforeground white -command pe_ui::choose_colour]
pe_ui::tool_item [ttk::label .tb.wl -text Width]
pe_ui::tool_item [ttk::spinbox .tb.width -from 1 -to 20 -width 3 -textvariable pe_ui::width \
    -command {pe::width $pe_ui::width}]
pe_ui::tool_item [ttk::label .tb.fl -text Font]
pe_ui::tool_item [ttk::combobox .tb.font -state readonly -width 12 -values [pe::fonts] \
    -textvariable pe_ui::font_name]
bind .tb.font <<ComboboxSelected>> {pe::font $pe_ui::font_name}
pe_ui::tool_item [ttk::spinbox .tb.size -from 4 -to 96 -width 3 -textvariable pe_ui::font_size \
    -command {pe::size $pe_ui::font_size}]

proc pe_ui::flow_toolbar {} {
    variable toolbar_items
    variable toolbar_width
    set width [winfo width .tb]
    if {$width <= 1} {
        set width [winfo reqwidth .]
    }
    if {[info exists toolbar_width] && $toolbar_width == $width} {
        return
    }
    set toolbar_width $width
    set height [winfo reqheight .tb.t_select]
    set x 2
    set y 2
    foreach item $toolbar_items {
        set w [winfo reqwidth $item]
        if {$x + $w > $width - 2 && $x > 2} {
            set x 2
            incr y [expr {$height + 2}]
        }
        if {[winfo class $item] eq "TSeparator"} {
            place $item -x [expr {$x + 3}] -y $y -height $height
            incr x [expr {$w + 8}]
        } else {
            place $item -x $x -y [expr {$y + ($height - [winfo reqheight $item]) / 2}]
            incr x [expr {$w + 3}]
        }
    }
    .tb configure -height [expr {$y + $height + 2}]
}
bind .tb <Configure> pe_ui::flow_toolbar

# A typed width or size counts once it is a whole number; the editor keeps it in bounds.
proc pe_ui::typed_number {command variable} {
    upvar #0 $variable value
    if {[string is integer -strict $value]} {
        $command $value
    }
}
foreach {box command variable} {.tb.width pe::width pe_ui::width .tb.size pe::size pe_ui::font_size} {
    bind $box <Return> [list pe_ui::typed_number $command $variable]
    bind $box <FocusOut> [list pe_ui::typed_number $command $variable]
}

proc pe_ui::choose_colour {} {
    set now [.tb.colour cget -bg]
    set chosen [tk_chooseColor -title Colour -initialcolor $now -parent .]
    if {$chosen ne ""} {
        .tb.colour configure -bg $chosen -activebackground $chosen
        pe::color $chosen
    }
}

# --- page list and page canvas ---

canvas .list -width 160 -bg #e8e8e8 -highlightthickness 0 -yscrollcommand pe_ui::list_scrolled
ttk::scrollbar .listsb -orient vertical -command {.list yview}
canvas .c -bg #707070 -highlightthickness 0 -xscrollcommand {.hsb set} -yscrollcommand {.vsb set}
ttk::scrollbar .vsb -orient vertical -command {.c yview}
ttk::scrollbar .hsb -orient horizontal -command {.c xview}
.c create image 0 0 -anchor nw -image pe_page -tags page

# --- bottom bar ---

ttk::frame .bar -padding 2
ttk::button .bar.prev -text "◄" -width 3 -command pe::prev
ttk::entry .bar.page -width 5 -textvariable pe_ui::page_text -justify center
ttk::label .bar.count -text "/ 0"
ttk::button .bar.next -text "►" -width 3 -command pe::next
ttk::button .bar.out -text "−" -width 3 -command {pe::zoom 0.8}
ttk::button .bar.in -text "+" -width 3 -command {pe::zoom 1.25}
ttk::button .bar.fit -text "Fit width" -command pe::fit_width
ttk::label .bar.findl -text "Find:"
ttk::entry .bar.find -width 24 -textvariable pe_ui::find_text
ttk::button .bar.findnext -text "Next" -command {pe::find $pe_ui::find_text}
ttk::label .bar.status -text "" -anchor e -justify right
# A long message wraps inside the room the bar leaves it rather than being cut off.
bind .bar.status <Configure> {%W configure -wraplength [expr {max(%w - 4, 120)}]}
pack .bar.prev .bar.page .bar.count .bar.next -side left -padx 1
pack .bar.out .bar.in .bar.fit -side left -padx {6 1}
pack .bar.findl -side left -padx {12 2}
pack .bar.find .bar.findnext -side left -padx 1
pack .bar.status -side right -fill x -expand 1 -padx 4
bind .bar.page <Return> {pe::go_typed $pe_ui::page_text}
bind .bar.find <Return> {pe::find $pe_ui::find_text}

grid .tb -row 0 -column 0 -columnspan 5 -sticky ew
grid .list -row 1 -column 0 -sticky ns
grid .listsb -row 1 -column 1 -sticky ns
grid .c -row 1 -column 2 -sticky nsew
grid .vsb -row 1 -column 3 -sticky ns
grid .hsb -row 2 -column 2 -sticky ew
grid .bar -row 3 -column 0 -columnspan 5 -sticky ew
grid columnconfigure . 2 -weight 1
grid rowconfigure . 1 -weight 1

# --- keys and mouse ---

bind . <Control-o> pe::open
bind . <Control-s> pe::save
bind . <Control-S> pe::save_as
bind . <Control-z> pe::undo
bind . <Control-y> pe::redo
bind . <Control-f> pe::focus_search
bind . <Prior> pe::prev
bind . <Next> pe::next
bind . <Escape> {set pe_ui::tool select; pe::tool select}

bind .c <Configure> pe::fit_once
# Ctrl+A selects all, as in other programs (Tk's own moves to the line's start).
bind TEntry <Control-a> {%W selection range 0 end; %W icursor end; break}
bind Text <Control-a> {%W tag add sel 1.0 end; %W mark set insert end; break}
bind .c <Button-4> {.c yview scroll -1 units}
bind .c <Button-5> {.c yview scroll 1 units}
bind .c <Shift-Button-4> {.c xview scroll -1 units}
bind .c <Shift-Button-5> {.c xview scroll 1 units}
bind .c <Control-Button-4> {pe::zoom 1.1}
bind .c <Control-Button-5> {pe::zoom 0.9}

bind .list <Button-1> {pe::thumb_click [.list canvasy %y]}
bind .list <Button-3> {pe_ui::page_menu %y %X %Y}
bind .list <Button-4> {.list yview scroll -1 units}
bind .list <Button-5> {.list yview scroll 1 units}
bind .list <Configure> pe_ui::queue_seen

proc pe_ui::page_menu {y rootx rooty} {
    if {[pe::thumb_click [.list canvasy $y]] >= 0} {
        tk_popup .pagemenu $rootx $rooty
    }
}

# --- what the program asks of the window ---

proc pe_ui::ask {type title message} {
    tk_messageBox -parent . -type $type -icon question -title $title -message $message
}

proc pe_ui::tell {icon title message} {
    tk_messageBox -parent . -type ok -icon $icon -title $title -message $message
}

proc pe_ui::status {text} {
    .bar.status configure -text $text
}

proc pe_ui::open_file {kind} {
    set types [dict get {
        pdf {{"PDF files" {.pdf}}}
        picture {{"Images" {.png .jpg .jpeg .gif .bmp .webp}} {"All" {*}}}
        certificate {{"Certificate" {.pfx .p12}}}
    } $kind]
    tk_getOpenFile -parent . -filetypes $types
}

proc pe_ui::save_file {extension suggested} {
    set types [dict get {
        .pdf {{"PDF files" {.pdf}}} .png {{"PNG pictures" {.png}}} .txt {{"Text files" {.txt}}}
        .cer {{"Certificate" {.cer}}}
    } $extension]
    tk_getSaveFile -parent . -defaultextension $extension -initialfile $suggested -filetypes $types
}

# Keeps the window to itself. The grab waits for the window to show, as Tk's own dialogs
# do: a window not yet viewable can't be grabbed.
proc pe_ui::take_grab {w} {
    # A window already shown gets no more visibility events to wait for.
    if {![winfo viewable $w]} {
        catch {tkwait visibility $w}
    }
    catch {grab set $w}
}

# A modal dialog: the grab, then waiting until the window is gone.
proc pe_ui::wait_modal {w} {
    take_grab $w
    if {[winfo exists $w]} {
        tkwait window $w
    }
}

# A modal dialog of its own; the typed text comes back as a list of one, nothing as none.
proc pe_ui::password {title prompt} {
    variable answer {}
    set w .password
    catch {destroy $w}
    toplevel $w
    wm title $w $title
    wm transient $w .
    ttk::label $w.prompt -text $prompt
    ttk::entry $w.entry -show "•" -width 30
    ttk::frame $w.buttons
    ttk::button $w.buttons.ok -text OK -command [list pe_ui::password_done $w 1]
    ttk::button $w.buttons.cancel -text Cancel -command [list pe_ui::password_done $w 0]
    pack $w.prompt -anchor w -padx 10 -pady {10 4}
    pack $w.entry -fill x -padx 10
    pack $w.buttons -pady 8
    pack $w.buttons.ok $w.buttons.cancel -side left -padx 4
    bind $w <Return> [list pe_ui::password_done $w 1]
    bind $w <Escape> [list pe_ui::password_done $w 0]
    wm protocol $w WM_DELETE_WINDOW [list pe_ui::password_done $w 0]
    focus $w.entry
    wait_modal $w
    return $answer
}

proc pe_ui::password_done {w ok} {
    variable answer {}
    if {$ok} {
        set answer [list [$w.entry get]]
    }
    destroy $w
}

# Title, Author, Subject and Keywords in; the four typed values out, or nothing.
proc pe_ui::properties {values} {
    variable answer {}
    set w .props
    catch {destroy $w}
    toplevel $w
    wm title $w "Document properties"
    wm transient $w .
    set row 0
    foreach label {Title Author Subject Keywords} value $values {
        set key [string tolower $label]
        grid [ttk::label $w.l_$key -text $label] -row $row -column 0 -sticky w -padx 6 -pady 3
        grid [ttk::entry $w.$key -width 50] -row $row -column 1 -padx 6 -pady 3
        $w.$key insert 0 $value
        incr row
    }
    grid [ttk::button $w.ok -text OK -command [list pe_ui::properties_done $w 1]] -row $row -column 1 -sticky e -padx 6 -pady 6
    wm protocol $w WM_DELETE_WINDOW [list pe_ui::properties_done $w 0]
    bind $w <Escape> [list pe_ui::properties_done $w 0]
    wait_modal $w
    return $answer
}

proc pe_ui::properties_done {w ok} {
    variable answer {}
    if {$ok} {
        foreach key {title author subject keywords} {
            lappend answer [$w.$key get]
        }
    }
    destroy $w
}

proc pe_ui::show_page {width height fields hits number count} {
    variable page_text
    variable page_height
    .c delete overlay
    .c configure -scrollregion [list 0 0 $width $height]
    set page_height $height
    foreach r $fields {
        .c create rectangle {*}$r -outline #3b82f6 -dash {2 2} -tags {overlay field}
    }
    foreach r $hits {
        .c create rectangle {*}$r -outline #f59e0b -width 2 -tags {overlay hit}
    }
    set page_text $number
    .bar.count configure -text "/ $count"
}

proc pe_ui::scroll_page_to {y} {
    variable page_height
    .c yview moveto [expr {$page_height > 0 ? double($y) / $page_height : 0}]
}

proc pe_ui::lay_out_thumbs {slots current} {
    variable list_height
    .list delete all
    set i 0
    set bottom 8
    foreach slot $slots {
        lassign $slot y w h
        .list create image 20 $y -anchor nw -tags [list thumb t$i]
        .list create rectangle 18 [expr {$y - 2}] [expr {22 + $w}] [expr {$y + $h + 2}] \
            -outline #999 -width 1 -tags [list frame f$i]
        .list create text 80 [expr {$y + $h + 10}] -text [expr {$i + 1}] -font TkSmallCaptionFont \
            -tags [list number n$i]
        set bottom [expr {$y + $h + 26}]
        incr i
    }
    set list_height $bottom
    .list configure -scrollregion [list 0 0 160 $bottom]
    mark_thumb $current
}

proc pe_ui::mark_thumb {current} {
    .list itemconfigure frame -outline #999 -width 1
    .list itemconfigure f$current -outline #2563eb -width 3
    show_thumb_row $current
}

# The current page's picture is scrolled into the list's view when it is out of it.
proc pe_ui::show_thumb_row {current} {
    variable list_height
    set box [.list bbox f$current]
    if {$box eq "" || ![info exists list_height] || $list_height <= 0} {
        return
    }
    lassign $box x0 y0 x1 y1
    lassign [visible_rows] top bottom
    if {$y0 < $top || $y1 > $bottom} {
        .list yview moveto [expr {max($y0 - 8, 0) / double($list_height)}]
    }
}

proc pe_ui::show_thumb {page picture} {
    .list itemconfigure t$page -image $picture
}

proc pe_ui::visible_rows {} {
    set top [.list canvasy 0]
    list $top [expr {$top + max([winfo height .list], 1)}]
}

proc pe_ui::list_scrolled {first last} {
    .listsb set $first $last
    queue_seen
}

# Scrolling draws the pages that come into view, once the scrolling has settled.
proc pe_ui::queue_seen {args} {
    variable seen_queued
    if {!$seen_queued} {
        set seen_queued 1
        after idle pe_ui::seen
    }
}

proc pe_ui::seen {} {
    variable seen_queued 0
    pe::thumbs_seen
}

foreach {key value} [pe::state] {
    switch -- $key {
        tool {set pe_ui::tool $value}
        width {set pe_ui::width $value}
        font {set pe_ui::font_name $value}
        size {set pe_ui::font_size $value}
        color {.tb.colour configure -bg $value -activebackground $value}
    }
}
