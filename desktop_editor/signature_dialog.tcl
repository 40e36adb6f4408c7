# The hand-signature dialog: Draw and Type.

namespace eval pe_ui::sig {
    variable w .signature
    variable answer {}
    variable strokes {}
    variable points {}
    variable colour #1a237e
    variable name ""
    variable style ""
    variable styles {}
    variable fallback "(no handwriting fonts found - italic serif)"
}

# The colour chooser, a procedure of its own so that it can be stood in for.
proc pe_ui::sig::pick_colour {parent initial} {
    tk_chooseColor -parent $parent -title "Ink colour" -initialcolor $initial
}

# A modal dialog starting from the signer's name, with the handwriting styles by label. The
# answer: {} when cancelled, {ink colour strokes} with each stroke a flat list of canvas
# points, or {typed colour name style}, the style's label or "" for the fallback face.
proc pe_ui::sig::ask {start_name labels} {
    variable w
    variable answer {}
    variable strokes {}
    variable points {}
    variable colour #1a237e
    variable name $start_name
    variable styles $labels
    variable style
    variable fallback
    catch {destroy $w}
    toplevel $w
    wm title $w "Your signature"
    wm transient $w .
    wm resizable $w 0 0
    ttk::notebook $w.tabs

    ttk::frame $w.tabs.draw -padding 6
    canvas $w.tabs.draw.c -width 520 -height 200 -bg white -cursor pencil -highlightthickness 1 \
        -highlightbackground #bbb
    $w.tabs.draw.c create line 30 160 490 160 -fill #ccc -dash {4 4} -tags guide
    ttk::button $w.tabs.draw.clear -text Clear -command pe_ui::sig::clear
    pack $w.tabs.draw.c -padx 4 -pady 4
    pack $w.tabs.draw.clear -anchor e -padx 4
    bind $w.tabs.draw.c <ButtonPress-1> {pe_ui::sig::press %x %y}
    bind $w.tabs.draw.c <B1-Motion> {pe_ui::sig::move %x %y}
    bind $w.tabs.draw.c <ButtonRelease-1> pe_ui::sig::release

    set t $w.tabs.type
    ttk::frame $t -padding 6
    ttk::label $t.nl -text Name
    ttk::entry $t.name -width 40 -textvariable pe_ui::sig::name
    ttk::label $t.sl -text Style
    set shown [expr {[llength $styles] ? $styles : [list $fallback]}]
    ttk::combobox $t.style -state readonly -width 38 -values $shown -textvariable pe_ui::sig::style
    set style [lindex $shown 0]
    canvas $t.preview -width 520 -height 120 -bg white -highlightthickness 1 -highlightbackground #bbb \
        -highlightcolor #bbb
    grid $t.nl -row 0 -column 0 -sticky w -padx 4 -pady 3
    grid $t.name -row 0 -column 1 -sticky w -padx 4 -pady 3
    grid $t.sl -row 1 -column 0 -sticky w -padx 4 -pady 3
    grid $t.style -row 1 -column 1 -sticky w -padx 4 -pady 3
    grid $t.preview -row 2 -column 0 -columnspan 2 -padx 4 -pady 6
    bind $t.style <<ComboboxSelected>> pe_ui::sig::preview
    trace add variable ::pe_ui::sig::name write ::pe_ui::sig::name_changed

    $w.tabs add $w.tabs.draw -text Draw
    $w.tabs add $t -text Type
    pack $w.tabs -fill both -expand 1 -padx 6 -pady {6 0}

    ttk::frame $w.bottom -padding 6
    button $w.bottom.ink -text "Ink colour" -fg white -bg $colour -activeforeground white \
        -activebackground $colour -command pe_ui::sig::choose_colour
    ttk::button $w.bottom.use -text "Use signature" -command pe_ui::sig::use
    ttk::button $w.bottom.cancel -text Cancel -command [list pe_ui::sig::finish {}]
    pack $w.bottom.ink -side left
    pack $w.bottom.use $w.bottom.cancel -side right -padx 3
    pack $w.bottom -fill x

    image create photo pe_sig_preview
    preview
    wm protocol $w WM_DELETE_WINDOW [list pe_ui::sig::finish {}]
    pe_ui::wait_modal $w
    trace remove variable ::pe_ui::sig::name write ::pe_ui::sig::name_changed
    image delete pe_sig_preview
    return $answer
}

proc pe_ui::sig::finish {result} {
    variable w
    variable answer $result
    destroy $w
}

proc pe_ui::sig::press {x y} {
    variable points [list $x $y]
}

proc pe_ui::sig::move {x y} {
    variable w
    variable points
    variable colour
    if {![llength $points]} {
        return
    }
    $w.tabs.draw.c create line {*}[lrange $points end-1 end] $x $y -width 3 -capstyle round -fill $colour \
        -tags stroke
    lappend points $x $y
}

proc pe_ui::sig::release {} {
    variable points
    variable strokes
    if {[llength $points] > 2} {
        lappend strokes $points
    }
    set points {}
}

proc pe_ui::sig::clear {} {
    variable w
    variable strokes {}
    variable points {}
    $w.tabs.draw.c delete stroke
}

proc pe_ui::sig::choose_colour {} {
    variable w
    variable colour
    set chosen [pick_colour $w $colour]
    if {$chosen eq ""} {
        return
    }
    set colour $chosen
    $w.bottom.ink configure -bg $colour -activebackground $colour
    $w.tabs.draw.c itemconfigure stroke -fill $colour
    preview
}

proc pe_ui::sig::name_changed {args} {
    preview
}

# The chosen style's label, "" for the fallback face.
proc pe_ui::sig::style_label {} {
    variable styles
    variable style
    expr {$style in $styles ? $style : ""}
}

proc pe_ui::sig::preview {} {
    variable w
    variable name
    variable colour
    set c $w.tabs.type.preview
    if {![winfo exists $c]} {
        return
    }
    $c delete all
    set typed [string trim $name]
    if {$typed eq ""} {
        $c create text 260 60 -text "Type your name above" -fill #999 -tags hint
        return
    }
    if {[catch {pe::signature_preview pe_sig_preview $typed [style_label] $colour} error]} {
        $c create text 260 60 -text "(preview unavailable: $error)" -fill #999 -width 500 -tags failed
        return
    }
    $c create image 0 0 -anchor nw -image pe_sig_preview -tags drawn
}

proc pe_ui::sig::use {} {
    variable w
    variable strokes
    variable colour
    variable name
    if {[$w.tabs index current] == 1} {
        set typed [string trim $name]
        if {$typed eq ""} {
            tk_messageBox -parent $w -type ok -icon warning -title Signature -message "Type your name first."
            return
        }
        finish [list typed $colour $typed [style_label]]
        return
    }
    if {![llength $strokes]} {
        tk_messageBox -parent $w -type ok -icon warning -title Signature \
            -message "Draw your signature first, or switch to the Type tab."
        return
    }
    finish [list ink $colour $strokes]
}

# Right after extracting the page, wherever other entries went.
.mb.page insert [expr {[.mb.page index "Extract this page to a new PDF…"] + 1}] command \
    -label "Clear signature stored for 'Sign' tool" -command pe::clear_signature
