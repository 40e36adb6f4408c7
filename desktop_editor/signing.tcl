# The Sign menu and the digital-signing dialogs. A dialog's buttons only name what was
# pressed; the program waits for that, reads the widgets and says whether the dialog closes.
# Passwords live in their masked entries alone, never in a variable, and go with the dialog.

namespace eval pe_ui {
    variable signing_action ""
    variable sign_stamp 1
    variable sign_picture 0
}

.mb.sign add command -label "Sign digitally (visible block)…" -command {set pe_ui::tool dsign; pe::tool dsign}
.mb.sign add command -label "Sign digitally (invisible)…" -command pe::sign_invisible
.mb.sign add command -label "Verify signatures…" -command pe::verify
.mb.sign add separator
.mb.sign add command -label "Create my certificate…" -command pe::create_certificate
.mb.sign add command -label "Export my certificate (.cer) to share…" -command pe::export_certificate
.mb.sign add command -label "Open trusted-certificates folder" -command pe::trusted_folder
.mb.sign add separator
.mb.sign add command -label "About digital signatures" -command pe::signing_help
.mb.help add command -label "About digital signatures" -command pe::signing_help

proc pe_ui::signing_act {what} {
    variable signing_action $what
}

# What was pressed in dialog w: waits until something is, "cancel" once w is gone.
proc pe_ui::signing_wait {w} {
    variable signing_action
    while {$signing_action eq "" && [winfo exists $w]} {
        vwait pe_ui::signing_action
    }
    set pressed [expr {[winfo exists $w] ? $signing_action : "cancel"}]
    set signing_action ""
    return $pressed
}

proc pe_ui::signing_gone {widget w} {
    if {$widget eq $w} {
        signing_act cancel
    }
}

proc pe_ui::signing_close {w} {
    variable signing_action
    if {[winfo exists $w]} {
        destroy $w
    }
    set signing_action ""
}

# A modal toplevel whose window-manager close, Escape and destruction count as Cancel.
proc pe_ui::signing_toplevel {w title} {
    variable signing_action
    catch {destroy $w}
    set signing_action ""
    toplevel $w
    wm title $w $title
    wm transient $w .
    wm resizable $w 0 0
    wm protocol $w WM_DELETE_WINDOW {pe_ui::signing_act cancel}
    bind $w <Escape> {pe_ui::signing_act cancel}
    bind $w <Destroy> [list pe_ui::signing_gone %W $w]
}

proc pe_ui::signing_grab {w focus} {
    focus $focus
    take_grab $w
}

proc pe_ui::signing_row {w row key label} {
    grid [ttk::label $w.l_$key -text $label] -row $row -column 0 -sticky w -padx {10 6} -pady 3
    grid [ttk::entry $w.$key -width 40] -row $row -column 1 -sticky ew -padx {0 10} -pady 3
}

# values: name, email, organisation and country code.
proc pe_ui::identity_dialog {values note} {
    set w .create
    signing_toplevel $w "Create my signing certificate"
    set row 0
    foreach {key label} {
        name "Full name *" email "Email" org "Organisation" country "Country code (e.g. GB)"
        pw "Password *" pw2 "Repeat password *"
    } {
        signing_row $w $row $key $label
        incr row
    }
    foreach key {name email org country} value $values {
        $w.$key insert 0 $value
    }
    $w.pw configure -show "•"
    $w.pw2 configure -show "•"
    grid [ttk::label $w.note -text $note -foreground #666 -justify left] \
        -row $row -column 0 -columnspan 2 -sticky w -padx 10 -pady {6 4}
    ttk::frame $w.buttons
    ttk::button $w.buttons.create -text Create -command {pe_ui::signing_act create}
    ttk::button $w.buttons.cancel -text Cancel -command {pe_ui::signing_act cancel}
    pack $w.buttons.create $w.buttons.cancel -side left -padx 4
    grid $w.buttons -row [incr row] -column 0 -columnspan 2 -pady {4 10}
    signing_grab $w $w.name
}

proc pe_ui::identity_values {w} {
    list [$w.name get] [$w.email get] [$w.org get] [$w.country get] [$w.pw get] [$w.pw2 get]
}

# values: certificate file, reason, location, the time stamp, the saved signature (0 or 1)
# and the certify choice.
proc pe_ui::sign_dialog {values visible has_signature} {
    variable sign_stamp
    variable sign_picture
    lassign $values pfx reason location sign_stamp picture certify
    set w .sign
    signing_toplevel $w "Sign digitally"
    signing_row $w 0 pfx "Certificate (.pfx)"
    grid [ttk::button $w.pick -text "…" -width 3 -command {pe_ui::signing_act pick}] -row 0 -column 2 -padx {0 10}
    signing_row $w 1 pw "Password"
    $w.pw configure -show "•"
    signing_row $w 2 reason "Reason"
    signing_row $w 3 location "Location"
    foreach key {pfx reason location} value [list $pfx $reason $location] {
        $w.$key insert 0 $value
    }
    grid [ttk::checkbutton $w.stamp -text "Add a trusted timestamp (needs internet; proves signing time)" \
        -variable pe_ui::sign_stamp] -row 4 -column 0 -columnspan 3 -sticky w -padx 10 -pady 3
    set sign_picture [expr {$visible && $has_signature && $picture}]
    if {$visible} {
        grid [ttk::checkbutton $w.picture -text "Show my saved signature in the block" \
            -variable pe_ui::sign_picture] -row 5 -column 0 -columnspan 3 -sticky w -padx 10 -pady 3
        if {!$has_signature} {
            $w.picture state disabled
        }
    }
    grid [ttk::label $w.l_certify -text "Certify (lock)"] -row 6 -column 0 -sticky w -padx {10 6} -pady 3
    grid [ttk::combobox $w.certify -state readonly -width 30 \
        -values {"No - ordinary signature" "Allow form filling only" "Lock - no changes allowed"}] \
        -row 6 -column 1 -sticky w -pady 3
    $w.certify set $certify
    grid [ttk::label $w.note -foreground #666 \
        -text "The signed copy is saved as a NEW file; the document you are editing is left as it is."] \
        -row 7 -column 0 -columnspan 3 -sticky w -padx 10 -pady {6 4}
    ttk::frame $w.buttons
    ttk::button $w.buttons.sign -text "Sign and save as…" -command {pe_ui::signing_act sign}
    ttk::button $w.buttons.cancel -text Cancel -command {pe_ui::signing_act cancel}
    pack $w.buttons.sign $w.buttons.cancel -side left -padx 4
    grid $w.buttons -row 8 -column 0 -columnspan 3 -pady {4 10}
    signing_grab $w $w.pw
}

proc pe_ui::sign_values {w} {
    variable sign_stamp
    variable sign_picture
    list [$w.pfx get] [$w.pw get] [$w.reason get] [$w.location get] $sign_stamp \
        [expr {[winfo exists $w.picture] && $sign_picture}] [$w.certify get]
}

proc pe_ui::signing_set_entry {entry text} {
    $entry delete 0 end
    $entry insert 0 $text
}

proc pe_ui::signatures {report} {
    set w .signatures
    catch {destroy $w}
    toplevel $w
    wm title $w "Signatures"
    wm transient $w .
    text $w.text -width 90 -height 16 -wrap word -yscrollcommand [list $w.sb set]
    ttk::scrollbar $w.sb -orient vertical -command [list $w.text yview]
    $w.text insert end $report
    $w.text configure -state disabled
    ttk::button $w.close -text Close -command [list destroy $w]
    grid $w.text -row 0 -column 0 -sticky nsew -padx {10 0} -pady {10 4}
    grid $w.sb -row 0 -column 1 -sticky ns -padx {0 10} -pady {10 4}
    grid $w.close -row 1 -column 0 -columnspan 2 -pady {4 10}
    bind $w <Escape> [list destroy $w]
    focus $w.close
    wait_modal $w
}
