# The canvas tools: rubber bands and the pen preview, the context menu, and the questions
# they ask.

namespace eval pe_ui {
    # The drag under way: its tool, the canvas points so far (x y ...), the preview item.
    variable drag_tool ""
    variable drag_points {}
    variable preview ""
}

bind .c <ButtonPress-1> {pe_ui::press [.c canvasx %x] [.c canvasy %y] %x %y}
bind .c <B1-Motion> {pe_ui::drag [.c canvasx %x] [.c canvasy %y] %x %y}
bind .c <ButtonRelease-1> {pe_ui::release [.c canvasx %x] [.c canvasy %y]}
bind .c <Button-3> {pe_ui::context_menu [.c canvasx %x] [.c canvasy %y] %X %Y}

# A rectangle tool's band: its outline colour ("" for the chosen one) and its dash.
proc pe_ui::band_look {tool} {
    set colours {redact #000 crop #0a0 link #36f dsign #7c3aed}
    set colour [expr {[dict exists $colours $tool] ? [dict get $colours $tool] : ""}]
    set dash [expr {$tool in {crop link image signature dsign} ? {4 2} : {}}]
    list $colour $dash
}

proc pe_ui::press {x y wx wy} {
    variable drag_tool
    variable drag_points [list $x $y]
    variable preview
    .c delete preview
    set preview ""
    set state [pe::state]
    set drag_tool [dict get $state tool]
    set colour [dict get $state color]
    set width [dict get $state width]
    switch -- $drag_tool {
        pan {
            .c scan mark $wx $wy
        }
        pen {
            set preview [.c create line $x $y $x $y -fill $colour -width $width -smooth 1 \
                -capstyle round -joinstyle round -tags preview]
        }
        line - arrow {
            set preview [.c create line $x $y $x $y -fill $colour -width $width -tags preview \
                -arrow [expr {$drag_tool eq "arrow" ? "last" : "none"}]]
        }
        ellipse {
            set preview [.c create oval $x $y $x $y -outline $colour -width $width -tags preview]
        }
        highlight - underline - strikeout - rect - image - signature - redact - link - crop - dsign {
            lassign [band_look $drag_tool] look dash
            if {$look eq ""} {
                set look $colour
            }
            set preview [.c create rectangle $x $y $x $y -outline $look -width 2 -dash $dash \
                -tags preview]
        }
    }
    pe::press $drag_tool $x $y
}

proc pe_ui::drag {x y wx wy} {
    variable drag_tool
    variable drag_points
    variable preview
    if {$drag_tool eq "pan"} {
        .c scan dragto $wx $wy 1
        return
    }
    if {$preview eq "" || ![llength $drag_points]} {
        return
    }
    if {$drag_tool eq "pen"} {
        lappend drag_points $x $y
        .c coords $preview $drag_points
    } else {
        .c coords $preview {*}[lrange $drag_points 0 1] $x $y
    }
}

proc pe_ui::release {x y} {
    variable drag_tool
    variable drag_points
    variable preview
    if {![llength $drag_points]} {
        return
    }
    set tool $drag_tool
    set points $drag_points
    if {$tool ne "pen"} {
        set points [list {*}[lrange $drag_points 0 1] $x $y]
    }
    set drag_points {}
    set drag_tool ""
    .c delete preview
    set preview ""
    pe::release $tool $points
}

menu .canvasmenu -tearoff 0

proc pe_ui::context_menu {x y rootx rooty} {
    .canvasmenu delete 0 end
    foreach entry [pe::context_menu $x $y] {
        .canvasmenu add command -label [lindex $entry 0] \
            -command [list pe::context_do {*}[lrange $entry 1 end]]
    }
    .canvasmenu add separator
    .canvasmenu add command -label Undo -command pe::undo
    tk_popup .canvasmenu $rootx $rooty
}

# --- questions ---

# One line (under the prompt, when one is given) or several; the typed text comes back as a
# list of one, Cancel, Escape and closing as none.
proc pe_ui::question {title prompt text several} {
    variable answer {}
    set w .question
    catch {destroy $w}
    toplevel $w
    wm title $w $title
    wm transient $w .
    if {$prompt ne ""} {
        pack [ttk::label $w.prompt -text $prompt] -anchor w -padx 10 -pady {10 2}
    }
    set ok [list pe_ui::question_done $w 1]
    if {$several} {
        text $w.text -width 60 -height 6 -wrap word
        $w.text insert 1.0 $text
        bind $w.text <Control-Return> "$ok; break"
        pack $w.text -fill both -expand 1 -padx 10 -pady {10 2}
        pack [ttk::label $w.hint -text "Ctrl+Enter = OK"] -anchor w -padx 10
        set field $w.text
    } else {
        ttk::entry $w.entry -width 60
        $w.entry insert 0 $text
        bind $w.entry <Return> $ok
        pack $w.entry -fill x -padx 10 -pady {10 2}
        set field $w.entry
    }
    ttk::frame $w.buttons
    ttk::button $w.buttons.ok -text OK -command $ok
    ttk::button $w.buttons.cancel -text Cancel -command [list pe_ui::question_done $w 0]
    pack $w.buttons -pady 8
    pack $w.buttons.ok $w.buttons.cancel -side left -padx 4
    bind $w <Escape> [list pe_ui::question_done $w 0]
    wm protocol $w WM_DELETE_WINDOW [list pe_ui::question_done $w 0]
    focus $field
    wait_modal $w
    return $answer
}

proc pe_ui::question_done {w ok} {
    variable answer {}
    if {$ok} {
        if {[winfo exists $w.text]} {
            set answer [list [$w.text get 1.0 end-1c]]
        } else {
            set answer [list [$w.entry get]]
        }
    }
    destroy $w
}

# A read-only list of the choices; OK answers the choice as a list of one, closing none.
proc pe_ui::choice {title choices current} {
    variable answer {}
    set w .choice
    catch {destroy $w}
    toplevel $w
    wm title $w $title
    wm transient $w .
    ttk::combobox $w.box -state readonly -width 40 -values $choices
    if {$current in $choices} {
        $w.box set $current
    } elseif {[llength $choices]} {
        $w.box set [lindex $choices 0]
    }
    ttk::button $w.ok -text OK -command [list pe_ui::choice_done $w]
    pack $w.box -padx 10 -pady {10 4}
    pack $w.ok -pady 8
    wm protocol $w WM_DELETE_WINDOW [list destroy $w]
    focus $w.box
    wait_modal $w
    return $answer
}

proc pe_ui::choice_done {w} {
    variable answer [list [$w.box get]]
    destroy $w
}
