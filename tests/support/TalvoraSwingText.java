// A Swing window with one text area for typing tests: after every change it writes the whole
// text to the file named on the command line (UTF-8, renamed into place).
//   java TalvoraSwingText.java OUTPUT
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import javax.swing.JFrame;
import javax.swing.JScrollPane;
import javax.swing.JTextArea;
import javax.swing.SwingUtilities;
import javax.swing.event.DocumentEvent;
import javax.swing.event.DocumentListener;

public class TalvoraSwingText {
  public static void main(String[] args) {
    Path out = Path.of(args[0]);
    SwingUtilities.invokeLater(() -> {
      JFrame frame = new JFrame("Talvora Swing text");
      JTextArea area = new JTextArea(20, 80);
      area.getDocument().addDocumentListener(new DocumentListener() {
        public void insertUpdate(DocumentEvent e) { save(); }
        public void removeUpdate(DocumentEvent e) { save(); }
        public void changedUpdate(DocumentEvent e) { save(); }
        void save() {
          try {
            Path part = Path.of(out + ".part");
            Files.writeString(part, area.getText(), StandardCharsets.UTF_8);
            Files.move(part, out, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
          } catch (Exception ignored) {
            // the test sees the file unchanged
          }
        }
      });
      frame.add(new JScrollPane(area));
      frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
      frame.pack();
      frame.setVisible(true);
      area.requestFocusInWindow();
    });
  }
}
