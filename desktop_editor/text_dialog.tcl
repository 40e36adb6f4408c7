# The text dialog for fixing a word or rewriting a paragraph. The text, the font names and the
# family come in as values and only ever fill widgets.

namespace eval pe_ui {
    variable text_answer {}
}

# A modal dialog; its answer is {text size font-index align-index}, or nothing when cancelled.
# When it can't be built it is gone again and the error carries Tcl's details.
proc pe_ui::text_dialog {title text fonts detected size several align} {
    variable text_answer {}
    set w .textedit
    set old_focus [focus]
    catch {destroy $w}
    if {[catch {build_text_dialog $w $title $text $fonts $detected $size $several $align} message options]} {
        catch {destroy $w}
        return -code error [dict get $options -errorinfo]
    }
    # Mapped first: a window not yet viewable can't take the grab.
    update idletasks
    if {[winfo exists $w]} {
        catch {grab set $w}
        tkwait window $w
    }
    if {$old_focus ne ""} {
        catch {focus $old_focus}
    }
    return $text_answer
}

proc pe_ui::build_text_dialog {w title text fonts detected size several align} {
    toplevel $w
    wm title $w $title
    wm transient $w .
    wm protocol $w WM_DELETE_WINDOW [list pe_ui::text_dialog_done $w {}]
    if {$several} {
        text $w.text -width 78 -height 9 -wrap word -undo 1
        $w.text insert 1.0 $text
        # Without the break the Text class would put a new line in first.
        bind $w.text <Control-Return> "[list pe_ui::text_dialog_ok $w]; break"
        bind $w.text <Control-KP_Enter> "[list pe_ui::text_dialog_ok $w]; break"
    } else {
        ttk::entry $w.text -width 70
        $w.text insert 0 $text
        $w.text selection range 0 end
        $w.text icursor end
        bind $w.text <Return> [list pe_ui::text_dialog_ok $w]
        bind $w.text <KP_Enter> [list pe_ui::text_dialog_ok $w]
    }
    grid $w.text -row 0 -column 0 -columnspan 2 -sticky nsew -padx 8 -pady {8 4}

    ttk::frame $w.options
    ttk::label $w.options.fontl -text Font
    ttk::combobox $w.font -state readonly -width 46 -values $fonts
    $w.font current 0
    ttk::label $w.options.sizel -text Size
    ttk::spinbox $w.size -from 4 -to 96 -increment 0.5 -width 6
    $w.size set $size
    pack $w.options.fontl -in $w.options -side left -padx {0 4}
    pack $w.font -in $w.options -side left
    pack $w.options.sizel -in $w.options -side left -padx {10 4}
    pack $w.size -in $w.options -side left
    if {$align ne ""} {
        ttk::label $w.options.alignl -text Align
        ttk::combobox $w.align -state readonly -width 8 -values {Left Centre Right Justify}
        $w.align current $align
        pack $w.options.alignl -in $w.options -side left -padx {10 4}
        pack $w.align -in $w.options -side left
    }
    grid $w.options -row 1 -column 0 -columnspan 2 -sticky w -padx 8 -pady 4

    set hint "Original font detected: $detected"
    if {$several} {
        append hint "   |   Ctrl+Enter = OK"
    }
    ttk::label $w.hint -text $hint
    grid $w.hint -row 2 -column 0 -sticky w -padx 8 -pady {4 8}
    ttk::frame $w.buttons
    ttk::button $w.ok -text OK -command [list pe_ui::text_dialog_ok $w]
    ttk::button $w.cancel -text Cancel -command [list pe_ui::text_dialog_done $w {}]
    pack $w.ok $w.cancel -in $w.buttons -side left -padx 4
    grid $w.buttons -row 2 -column 1 -sticky e -padx 8 -pady {4 8}
    grid columnconfigure $w 0 -weight 1
    grid rowconfigure $w 0 -weight 1
    bind $w <Escape> [list pe_ui::text_dialog_done $w {}]
    focus $w.text
}

# A plain decimal number only: "nan" and "inf" are numbers to Tcl but no size.
proc pe_ui::text_dialog_ok {w} {
    set size [string trim [$w.size get]]
    if {![regexp {^([0-9]+([.][0-9]*)?|[.][0-9]+)$} $size]} {
        tk_messageBox -parent $w -type ok -icon warning -title Size -message "Enter a number for the size."
        return
    }
    if {[winfo class $w.text] eq "Text"} {
        set text [$w.text get 1.0 end-1c]
    } else {
        set text [$w.text get]
    }
    set align [expr {[winfo exists $w.align] ? [$w.align current] : 0}]
    # Read as a decimal: to Tcl a leading zero would make "010" octal.
    text_dialog_done $w [list $text [scan $size %f] [$w.font current] $align]
}

proc pe_ui::text_dialog_done {w answer} {
    variable text_answer $answer
    destroy $w
}
